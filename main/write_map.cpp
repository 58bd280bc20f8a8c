// Writes a map of 8-bit levels as write_image does, a PNG file through the in-memory encoder.
#include "main/write_map.h"

#include <cstddef>
#include <string>

#include "main/image_io.h"
#include "png/png_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"

// Sends PNG maps through an encoder that takes bytes and other names to write_image; the narrowing
// keeps each level modulo 256, so 256 becomes 0 and -1 becomes 255.
image_vector<unsigned char> low_bytes_of(const int* levels_arr, std::size_t n) {
  image_vector<unsigned char> bytes(n);
  for (std::size_t p = 0; p < n; ++p) bytes[p] = static_cast<unsigned char>(levels_arr[p]);
  return bytes;
}

int write_map(char* filename, const int* levels_arr, int width, int height) {
  if (format_of_filename(filename) != image_format::png) {
    // The cast is needed because write_image takes a pointer to non-const levels.
    return write_image(filename, const_cast<int*>(levels_arr), width, height);
  }
  const image_vector<unsigned char> levels = low_bytes_of(levels_arr, elems(width, height));
  write_encoded_png(filename, encode_gray_bytes_as_png(filename, width, height, levels.data()));
  return 0;
}
