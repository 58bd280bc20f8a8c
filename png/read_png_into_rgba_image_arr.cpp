// Reads a PNG file of any colour type and bit depth into an RGB image array and an alpha array.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "png/png_io.h"
#include "png/png_owners.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/huge_pages.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/image_size.h"

namespace {

// The size of the open file in bytes (the most it can hold), or the largest value if unknown.
std::uint64_t file_size(std::FILE* fp) {
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || st.st_size < 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(st.st_size);
}

[[noreturn]] void out_of_memory(const char* filename, std::int64_t width, std::int64_t height) {
  throw image_error(std::string("out of memory reading ") + filename + " (" +
                    std::to_string(width) + " x " + std::to_string(height) + ")");
}

// Every libpng call of the read, decoding to 8-bit RGBA rows. The locals are plain values and
// the owners live in the caller, so libpng's longjmp back to here skips no destructor.
void decode(png_reader* reader, std::FILE* fp, const char* filename, c_array<png_byte>* pixels,
            c_array<png_bytep>* row_pointers, int* pwidth, int* pheight) {
  png_structp png = reader->png;
  png_infop info = reader->info;
  if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp): libpng's error return
    // libpng's default handler has printed the reason on standard error.
    throw image_error(std::string("cannot decode PNG file ") + filename);
  }
  png_init_io(png, fp);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  check_image_size(filename, width, height);
  // A file too short for the image it announces is refused before anything is allocated
  // (deflate expands at most 1032 times); libpng would only stop at the missing data.
  const std::uint64_t data_bits = static_cast<std::uint64_t>(width) * height *
                                  png_get_channels(png, info) * static_cast<unsigned>(bit_depth);
  check_image_data(filename, width, height, data_bits / 8, file_size(fp), 1032);
  // Decoded rows (4 bytes a pixel), then the RGB image and alpha arrays (16 bytes).
  check_image_memory(filename, width, height, 20);

  // Tested on the file's own colour type and bit depth; the order matters.
  if (bit_depth == 16) png_set_strip_16(png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_GRAY ||
      color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_read_update_info(png, info);

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  if (rowbytes != elems(w, 1, 4)) {
    throw image_error(std::string("cannot decode PNG file ") + filename);
  }
  pixels->reset(static_cast<png_bytep>(alloc_image_buffer(elems(w, h, 4))));
  row_pointers->reset(static_cast<png_bytepp>(std::malloc(elems(h, 1) * sizeof(png_bytep))));
  if (!*pixels || !*row_pointers) out_of_memory(filename, w, h);
  for (int y = 0; y < h; ++y) (*row_pointers)[y] = pixels->get() + rowbytes * y;

  // Nothing after the image data is read (no png_read_end).
  png_read_image(png, row_pointers->get());
  *pwidth = w;
  *pheight = h;
}

// libpng's messages, kept instead of printed: a warning is noted, an error also ends the read.
void note_warning(png_structp png, png_const_charp) {
  *static_cast<bool*>(png_get_error_ptr(png)) = true;
}
[[noreturn]] void note_error(png_structp png, png_const_charp) {
  *static_cast<bool*>(png_get_error_ptr(png)) = true;
  png_longjmp(png, 1);
}

}  // namespace

void read_png_into_rgba_image_arr_noting_messages(const char* filename, int* pw, int* ph,
                                                  int** pimage_arr, int** palpha_arr,
                                                  bool* pspoke) {
  unique_file fp(std::fopen(filename, "rb"));
  if (!fp) {
    const int error = errno;
    throw image_error(std::string("cannot open input file ") + filename + ": " +
                      std::strerror(error));
  }

  c_array<png_byte> pixels;
  c_array<png_bytep> row_pointers;
  int width = 0;
  int height = 0;
  {
    png_reader reader;
    reader.png = pspoke == nullptr
                     ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr)
                     : png_create_read_struct(PNG_LIBPNG_VER_STRING, pspoke, note_error,
                                              note_warning);
    if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
    if (reader.png == nullptr || reader.info == nullptr) {
      throw image_error(std::string("out of memory reading ") + filename);
    }
    decode(&reader, fp.get(), filename, &pixels, &row_pointers, &width, &height);
  }
  fp.reset();

  // The loop below sets every element, so the arrays need no clearing first.
  c_array<int> image(static_cast<int*>(alloc_image_buffer(elems(width, height, 3) * sizeof(int))));
  c_array<int> alpha(static_cast<int*>(alloc_image_buffer(elems(width, height) * sizeof(int))));
  if (!image || !alpha) out_of_memory(filename, width, height);
  for (int y = 0; y < height; ++y) {
    const png_byte* row = row_pointers[y];
    for (int x = 0; x < width; ++x) {
      const png_byte* px = row + 4 * static_cast<std::size_t>(x);
      const std::size_t ind = elems(y, width) + x;
      image[3 * ind] = px[0];
      image[3 * ind + 1] = px[1];
      image[3 * ind + 2] = px[2];
      alpha[ind] = px[3];
    }
  }
  row_pointers.reset();
  pixels.reset();

  *pw = width;
  *ph = height;
  *pimage_arr = image.release();
  *palpha_arr = alpha.release();
}

void read_png_into_rgba_image_arr(char* filename, int* pw, int* ph, int** pimage_arr,
                                  int** palpha_arr) {
  read_png_into_rgba_image_arr_noting_messages(filename, pw, ph, pimage_arr, palpha_arr, nullptr);
}
