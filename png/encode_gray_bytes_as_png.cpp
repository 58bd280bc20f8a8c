// Encodes gray levels held as bytes into the bytes of an 8-bit RGB PNG with R = G = B, one row
// at a time. The result is byte for byte the file write_image_arr_into_png makes of the same
// levels: the same header, compression and filters, and png_write_image is itself one
// png_write_row per row.
#include <png.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "png/png_owners.h"
#include "util/c_array.h"
#include "util/image_error.h"
#include "util/image_size.h"

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

// Every libpng call of the encoding; row is the caller's buffer of 3 width bytes. The locals
// are plain values, so libpng's longjmp back to here skips no destructor.
void encode(png_writer* writer, std::vector<unsigned char>* out, const char* filename, int width,
            int height, const unsigned char* gray, png_bytep row) {
  png_structp png = writer->png;
  png_infop info = writer->info;
  if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp): libpng's error return
    // libpng's default handler has printed the reason on standard error.
    throw image_error(std::string("cannot write PNG file ") + filename);
  }
  png_set_write_fn(png, out, append, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (png_get_rowbytes(png, info) != elems(width, 1, 3)) {
    throw image_error(std::string("cannot write PNG file ") + filename);
  }
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = gray + elems(y, width);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
}

}  // namespace

std::vector<unsigned char> encode_gray_bytes_as_png(const char* filename, int width, int height,
                                                    const unsigned char* gray) {
  check_image_size(filename, width, height);
  std::vector<png_byte> row(elems(width, 1, 3));
  std::vector<unsigned char> out;
  png_writer writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
  if (writer.png == nullptr || writer.info == nullptr) {
    throw image_error(std::string("out of memory writing ") + filename);
  }
  encode(&writer, &out, filename, width, height, gray, row.data());
  return out;
}
