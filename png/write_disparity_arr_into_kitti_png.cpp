// Writes raw disparities as a 16-bit gray PNG of |disparity| x 256, the KITTI layout.
#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "png/png_owners.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/image_error.h"
#include "util/image_size.h"

namespace {

// Every libpng call of the write. The locals are plain values and the owners live in the
// caller, so libpng's longjmp back to here skips no destructor.
void encode(png_writer* writer, std::FILE* fp, const char* filename, int width, int height,
            png_bytepp row_pointers) {
  png_structp png = writer->png;
  png_infop info = writer->info;
  if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp): libpng's error return
    throw image_error(std::string("cannot write PNG file ") + filename);
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, row_pointers);
  png_write_end(png, nullptr);
}

}  // namespace

std::uint16_t kitti_level(float disparity) {
  if (!std::isfinite(disparity)) return 0;
  const double scaled = std::nearbyint(std::fabs(static_cast<double>(disparity)) * 256.0);
  // 0 means unknown: a known disparity below 1/512 is kept as the smallest known one.
  if (scaled < 1.0) return 1;
  return scaled > 65535.0 ? 65535 : static_cast<std::uint16_t>(scaled);
}

void write_disparity_arr_into_kitti_png(const char* filename, const float* disp_arr, int width,
                                        int height) {
  check_image_size(filename, width, height);
  // Samples big-endian, two bytes each.
  std::vector<png_byte> pixels(elems(width, height, 2));
  std::vector<png_bytep> row_pointers(elems(height, 1));
  for (int y = 0; y < height; ++y) {
    png_bytep row = pixels.data() + elems(y, width, 2);
    row_pointers[static_cast<std::size_t>(y)] = row;
    for (int x = 0; x < width; ++x) {
      const std::uint16_t level = kitti_level(disp_arr[elems(y, width) + x]);
      row[2 * x] = static_cast<png_byte>(level >> 8);
      row[2 * x + 1] = static_cast<png_byte>(level & 0xFF);
    }
  }
  write_png_file(filename, [&](png_writer* writer, std::FILE* fp) {
    encode(writer, fp, filename, width, height, row_pointers.data());
  });
}
