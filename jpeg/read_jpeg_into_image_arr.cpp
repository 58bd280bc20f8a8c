// Reads a JPEG file into a gray image array: the red sample of every pixel.
#include <cstdlib>
#include <string>

#include "jpeg/jpeg_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/image_error.h"

// Decodes the file through the RGB reader and keeps one sample in three; the caller's outputs are
// assigned last, so a throw leaves them unchanged.
void read_jpeg_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr) {
  int width = 0;
  int height = 0;
  int* rgb_arr = nullptr;
  read_jpeg_into_rgb_image_arr(filename, &width, &height, &rgb_arr);
  // Owned from here on, so the throw below frees it.
  c_array<int> rgb(rgb_arr);

  const std::size_t npixels = elems(width, height);
  c_array<int> image(static_cast<int*>(alloc_image_buffer(npixels * sizeof(int), true)));
  if (!image) {
    throw image_error(std::string("out of memory reading ") + filename + " (" +
                      std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  // Samples are interleaved: pixel 2 comes from rgb[6].
  for (std::size_t ind = 0; ind < npixels; ++ind) image[ind] = rgb[3 * ind];
  rgb.reset();

  *pw = width;
  *ph = height;
  *pimage_arr = image.release();
}
