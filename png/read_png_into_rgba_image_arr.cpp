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
#include "util/page_memory.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/image_size.h"
#include "util/packed_color.h"

namespace {

[[noreturn]] void out_of_memory(const char* filename, std::int64_t width, std::int64_t height) {
  throw image_error(std::string("out of memory reading ") + filename + " (" +
                    std::to_string(width) + " x " + std::to_string(height) + ")");
}

// What a read fills: the RGB image (or its red samples alone), the alpha array when asked for,
// and the rows libpng decodes into. All owners live in the caller, so libpng's longjmp skips no
// destructor.
struct decoded_image {
  bool gray = false;    // one value a pixel, the red sample, instead of three
  bool packed = false;  // one word a pixel, R | G << 8 | B << 16, in colours instead
  c_array<int> image;
  c_array<std::uint32_t> colors;
  c_array<int> alpha;        // left empty unless wanted
  c_array<png_byte> pixels;  // interlaced files: every decoded row
  c_array<png_bytep> row_pointers;
  c_array<png_byte> row;  // other files: one decoded row at a time
  int width = 0;
  int height = 0;
};

// Row y of 8-bit RGBA into the arrays; every element is set, so they need no clearing first.
void store_row(const png_byte* row, int y, decoded_image* out) {
  const int width = out->width;
  if (out->packed) {
    std::uint32_t* colors = out->colors.get() + elems(y, width);
    for (int x = 0; x < width; ++x) {
      const png_byte* px = row + 4 * static_cast<std::size_t>(x);
      colors[x] = packed_color(px[0], px[1], px[2]);
    }
    return;
  }
  if (out->gray) {
    int* red = out->image.get() + elems(y, width);
    for (int x = 0; x < width; ++x) red[x] = row[4 * static_cast<std::size_t>(x)];
    return;
  }
  int* rgb = out->image.get() + elems(y, width, 3);
  for (int x = 0; x < width; ++x) {
    const png_byte* px = row + 4 * static_cast<std::size_t>(x);
    rgb[3 * static_cast<std::size_t>(x)] = px[0];
    rgb[3 * static_cast<std::size_t>(x) + 1] = px[1];
    rgb[3 * static_cast<std::size_t>(x) + 2] = px[2];
  }
  if (out->alpha) {
    int* a = out->alpha.get() + elems(y, width);
    for (int x = 0; x < width; ++x) a[x] = row[4 * static_cast<std::size_t>(x) + 3];
  }
}

// Every libpng call of the read, decoding to 8-bit RGBA rows. The locals are plain values, so
// libpng's longjmp back to here loses nothing.
void decode(png_reader* reader, std::FILE* fp, const char* filename, bool want_alpha,
            decoded_image* out) {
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
  // An interlaced file fills every row in each of its passes: it needs all rows at once.
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  if (rowbytes != elems(w, 1, 4)) {
    throw image_error(std::string("cannot decode PNG file ") + filename);
  }
  out->width = w;
  out->height = h;
  if (out->packed) {
    out->colors.reset(
        static_cast<std::uint32_t*>(alloc_image_buffer(elems(w, h) * sizeof(std::uint32_t))));
    if (!out->colors) out_of_memory(filename, w, h);
  } else {
    out->image.reset(
        static_cast<int*>(alloc_image_buffer(elems(w, h, out->gray ? 1 : 3) * sizeof(int))));
    if (!out->image) out_of_memory(filename, w, h);
  }
  if (want_alpha) {
    out->alpha.reset(static_cast<int*>(alloc_image_buffer(elems(w, h) * sizeof(int))));
    if (!out->alpha) out_of_memory(filename, w, h);
  }

  // Nothing after the image data is read (no png_read_end).
  if (!interlaced) {
    // Each row goes into the arrays as soon as it is decoded.
    out->row.reset(static_cast<png_bytep>(std::malloc(rowbytes)));
    if (!out->row) out_of_memory(filename, w, h);
    for (int y = 0; y < h; ++y) {
      png_read_row(png, out->row.get(), nullptr);
      store_row(out->row.get(), y, out);
    }
    return;
  }
  out->pixels.reset(static_cast<png_bytep>(alloc_image_buffer(elems(w, h, 4))));
  out->row_pointers.reset(static_cast<png_bytepp>(std::malloc(elems(h, 1) * sizeof(png_bytep))));
  if (!out->pixels || !out->row_pointers) out_of_memory(filename, w, h);
  for (int y = 0; y < h; ++y) out->row_pointers[y] = out->pixels.get() + rowbytes * y;
  png_read_image(png, out->row_pointers.get());
  for (int y = 0; y < h; ++y) store_row(out->row_pointers[y], y, out);
}

// Where a read that keeps libpng's messages from standard error puts them: spoke, set when there
// was one, and text, where each goes as the line libpng would have printed; either may be null.
struct message_note {
  bool* spoke = nullptr;
  std::string* text = nullptr;
  void heard(const char* kind, png_const_charp message) noexcept {
    if (spoke != nullptr) *spoke = true;
    if (text == nullptr) return;
    try {
      *text += std::string("libpng ") + kind + ": " + (message != nullptr ? message : "undefined") +
               "\n";
    } catch (...) {
      // Out of memory: the message is lost, the read goes on (nothing may unwind through libpng).
    }
  }
};

// libpng's messages, kept instead of printed: a warning is noted, an error also ends the read.
void note_warning(png_structp png, png_const_charp message) {
  static_cast<message_note*>(png_get_error_ptr(png))->heard("warning", message);
}
[[noreturn]] void note_error(png_structp png, png_const_charp message) {
  static_cast<message_note*>(png_get_error_ptr(png))->heard("error", message);
  png_longjmp(png, 1);
}

}  // namespace

namespace {

// note: null for libpng's own handlers, which print on standard error.
void read_png(const char* filename, bool want_alpha, message_note* note, decoded_image* out) {
  // A gray or packed read has no alpha array.
  want_alpha = want_alpha && !out->gray && !out->packed;
  unique_file fp(std::fopen(filename, "rb"));
  if (!fp) {
    const int error = errno;
    throw image_error(std::string("cannot open input file ") + filename + ": " +
                      std::strerror(error));
  }
  png_reader reader;
  reader.png =
      note == nullptr
          ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr)
          : png_create_read_struct(PNG_LIBPNG_VER_STRING, note, note_error, note_warning);
  if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
  if (reader.png == nullptr || reader.info == nullptr) {
    throw image_error(std::string("out of memory reading ") + filename);
  }
  decode(&reader, fp.get(), filename, want_alpha, out);
}

// The note for a read that notes libpng's messages in *pspoke; none when pspoke is null.
message_note* noting(bool* pspoke, message_note* note) {
  if (pspoke == nullptr) return nullptr;
  note->spoke = pspoke;
  return note;
}

}  // namespace

void read_png_into_rgba_image_arr_noting_messages(const char* filename, int* pw, int* ph,
                                                  int** pimage_arr, int** palpha_arr,
                                                  bool* pspoke) {
  decoded_image out;
  message_note note;
  read_png(filename, palpha_arr != nullptr, noting(pspoke, &note), &out);
  *pw = out.width;
  *ph = out.height;
  *pimage_arr = out.image.release();
  if (palpha_arr != nullptr) *palpha_arr = out.alpha.release();
}

void read_png_into_image_arr_noting_messages(const char* filename, int* pw, int* ph,
                                             int** pimage_arr, bool* pspoke) {
  decoded_image out;
  out.gray = true;
  message_note note;
  read_png(filename, false, noting(pspoke, &note), &out);
  *pw = out.width;
  *ph = out.height;
  *pimage_arr = out.image.release();
}

void read_png_into_packed_rgb_noting_messages(const char* filename, int* pw, int* ph,
                                              std::uint32_t** ppacked, bool* pspoke) {
  decoded_image out;
  out.packed = true;
  message_note note;
  read_png(filename, false, noting(pspoke, &note), &out);
  *pw = out.width;
  *ph = out.height;
  *ppacked = out.colors.release();
}

void read_png_into_rgba_image_arr(char* filename, int* pw, int* ph, int** pimage_arr,
                                  int** palpha_arr) {
  read_png_into_rgba_image_arr_noting_messages(filename, pw, ph, pimage_arr, palpha_arr, nullptr);
}

void read_png_into_rgb_image_arr_keeping_messages(const char* filename, int* pw, int* ph,
                                                  int** pimage_arr, std::string* pmessages) {
  decoded_image out;
  message_note note;
  note.text = pmessages;
  read_png(filename, false, pmessages == nullptr ? nullptr : &note, &out);
  *pw = out.width;
  *ph = out.height;
  *pimage_arr = out.image.release();
}
