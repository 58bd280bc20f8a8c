// Encodes a whole gray image held as bytes, one row after another.
#include <vector>

#include "png/png_io.h"
#include "util/c_array.h"

std::vector<unsigned char> encode_gray_bytes_as_png(const char* filename, int width, int height,
                                                    const unsigned char* gray) {
  return encode_gray_rows_as_png(filename, width, height,
                                 [&](int y) { return gray + elems(y, width); });
}
