// Writes a gray image array as a baseline JPEG file of quality 85 with equal R, G and B.
#include <cstdlib>
#include <string>

#include "jpeg/jpeg_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/image_error.h"
#include "util/image_size.h"

// Repeats each gray sample three times in a temporary array and passes that to the RGB writer,
// which opens and encodes the file; running out of memory here therefore leaves an existing file
// untouched.
void write_image_arr_into_jpeg(char* filename, int width, int height, int* image_arr) {
  check_image_size(filename, width, height);
  const std::size_t npixels = elems(width, height);
  c_array<int> image_rgb_arr(
      static_cast<int*>(alloc_image_buffer(3 * npixels * sizeof(int), true)));
  if (!image_rgb_arr) {
    throw image_error(std::string("out of memory writing ") + filename + " (" +
                      std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  for (std::size_t ind = 0; ind < npixels; ++ind) {
    // Values are copied unclamped; the RGB writer narrows them to eight bits, so 300 is encoded as
    // 44.
    image_rgb_arr[3 * ind] = image_arr[ind];
    image_rgb_arr[3 * ind + 1] = image_arr[ind];
    image_rgb_arr[3 * ind + 2] = image_arr[ind];
  }
  write_rgb_image_arr_into_jpeg(filename, width, height, image_rgb_arr.get());
}
