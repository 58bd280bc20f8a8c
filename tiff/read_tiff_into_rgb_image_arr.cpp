// Reads a TIFF file into an RGB image array; the alpha sample is dropped.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tiff/tiff_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/image_error.h"

// Unpacks libtiff's packed words into three ints a pixel, in a buffer the caller then owns. The
// first function forwards with null messages; the outputs are set last, so a throw leaves them
// untouched.
void read_tiff_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr) {
  read_tiff_into_rgb_image_arr_keeping_messages(filename, pw, ph, pimage_arr, nullptr);
}

void read_tiff_into_rgb_image_arr_keeping_messages(const char* filename, int* pw, int* ph,
                                                   int** pimage_arr, std::string* pmessages) {
  int w = 0;
  int h = 0;
  tiff_raster raster = read_tiff_raster(filename, &w, &h, pmessages);

  // Raster and image are alive together: 4 + 12 bytes a pixel with 4-byte ints, the 16 that
  // read_tiff_raster checks for.
  c_array<int> image(static_cast<int*>(alloc_image_buffer(elems(w, h, 3) * sizeof(int))));
  if (!image) {
    throw image_error(std::string("out of memory reading ") + filename + " (" + std::to_string(w) +
                      " x " + std::to_string(h) + ")");
  }
  const std::size_t npixels = elems(w, h);
  for (std::size_t ind = 0; ind < npixels; ++ind) {
    // For example 0xFF1E140A gives red 10, green 20, blue 30; the top byte is ignored.
    const std::uint32_t word = raster[ind];
    image[3 * ind] = static_cast<int>(word & 0xFF);
    image[3 * ind + 1] = static_cast<int>((word >> 8) & 0xFF);
    image[3 * ind + 2] = static_cast<int>((word >> 16) & 0xFF);
  }
  raster.reset();

  *pw = w;
  *ph = h;
  *pimage_arr = image.release();
}
