// Writes a map of 8-bit levels as write_image does, a PNG file through the in-memory encoder.
#include "main/write_map.h"

#include <cstddef>
#include <string>

#include "main/image_io.h"
#include "png/png_io.h"
#include "util/c_array.h"
#include "util/huge_pages.h"

int write_map(char* filename, const int* levels_arr, int width, int height) {
  if (format_of_filename(filename) != image_format::png) {
    return write_image(filename, const_cast<int*>(levels_arr), width, height);
  }
  // The low eight bits of each level, as the PNG writer stores them.
  image_vector<unsigned char> levels(elems(width, height));
  for (std::size_t p = 0; p < levels.size(); ++p) {
    levels[p] = static_cast<unsigned char>(levels_arr[p]);
  }
  write_encoded_png(filename, encode_gray_bytes_as_png(filename, width, height, levels.data()));
  return 0;
}
