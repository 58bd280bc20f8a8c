// Writes an RGB image array, with an alpha array when one is given, as an 8-bit PNG file.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "png/png_io.h"
#include "png/png_owners.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/page_memory.h"
#include "util/image_error.h"
#include "util/image_size.h"

namespace {

// Every libpng call of the write. The locals are plain values and the owners live in the
// caller, so libpng's longjmp back to here skips no destructor.
void encode(png_writer* writer, std::FILE* fp, const char* filename, int width, int height,
            const int* image_arr, const int* alpha_arr, png_bytepp row_pointers) {
  png_structp png = writer->png;
  png_infop info = writer->info;
  if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp): libpng's error return
    // libpng's default handler has printed the reason on standard error.
    throw image_error(std::string("cannot write PNG file ") + filename);
  }
  png_init_io(png, fp);
  // No chunk besides the header: compression level and row filters stay at libpng's defaults.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha_arr != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);

  const int channels = alpha_arr != nullptr ? 4 : 3;
  if (png_get_rowbytes(png, info) != elems(width, 1, channels)) {
    throw image_error(std::string("cannot write PNG file ") + filename);
  }
  // Each sample is stored as its low eight bits.
  for (int y = 0; y < height; ++y) {
    png_bytep row = row_pointers[y];
    for (int x = 0; x < width; ++x) {
      const std::size_t ind = elems(y, width) + x;
      png_bytep px = row + static_cast<std::size_t>(channels) * x;
      px[0] = static_cast<png_byte>(image_arr[3 * ind]);
      px[1] = static_cast<png_byte>(image_arr[3 * ind + 1]);
      px[2] = static_cast<png_byte>(image_arr[3 * ind + 2]);
      if (alpha_arr != nullptr) px[3] = static_cast<png_byte>(alpha_arr[ind]);
    }
  }
  png_write_image(png, row_pointers);
  png_write_end(png, nullptr);
}

}  // namespace

void write_png(const char* filename, int width, int height, const int* image_arr,
               const int* alpha_arr) {
  check_image_size(filename, width, height);
  const int channels = alpha_arr != nullptr ? 4 : 3;
  const std::size_t rowbytes = elems(width, 1, channels);
  c_array<png_byte> pixels(
      static_cast<png_bytep>(alloc_image_buffer(elems(width, height, channels))));
  c_array<png_bytep> row_pointers(
      static_cast<png_bytepp>(std::malloc(elems(height, 1) * sizeof(png_bytep))));
  if (!pixels || !row_pointers) {
    throw image_error(std::string("out of memory writing ") + filename + " (" +
                      std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  for (int y = 0; y < height; ++y) row_pointers[y] = pixels.get() + rowbytes * y;

  write_png_file(filename, [&](png_writer* writer, std::FILE* fp) {
    encode(writer, fp, filename, width, height, image_arr, alpha_arr, row_pointers.get());
  });
}
