// Reads an 8- or 16-bit PNG disparity map with libpng, keeping every bit of its samples.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "png/png_io.h"
#include "png/png_owners.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/image_size.h"

namespace {

// libpng's reason for a failed read, kept for the message instead of printed.
struct png_failure {
  // Starts empty so that it is a valid string before any error; a longer message is cut to 159
  // characters and a terminator.
  char reason[160] = "";
};

// libpng requires its error handler not to return, so this one jumps to the setjmp in decode. The
// text is copied first, into the png_failure registered when the read structure was created.
void keep_reason(png_structp png, png_const_charp message) {
  auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
  std::snprintf(failure->reason, sizeof failure->reason, "%s", message);
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Every libpng call of the read. The locals are plain values and the owners live in the
// caller, so libpng's longjmp back to here skips no destructor.
void decode(png_reader* reader, const png_failure* failure, std::FILE* fp, const char* filename,
            c_array<png_byte>* pixels, c_array<png_bytep>* row_pointers, int* pwidth, int* pheight,
            int* pchannels, int* pbit_depth) {
  png_structp png = reader->png;
  png_infop info = reader->info;
  // Set before the first read call, since an error in any later one jumps back here with a
  // non-zero value. The exception is thrown from this frame, not through libpng's C frames.
  if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp): libpng's error return
    throw image_error(std::string("cannot decode PNG file ") + filename + ": " + failure->reason);
  }
  png_init_io(png, fp);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE || (bit_depth != 8 && bit_depth != 16)) {
    throw image_error(std::string(filename) +
                      ": a PNG disparity map must have 8 or 16 bits per sample and no palette");
  }
  check_image_size(filename, width, height);
  const int channels = png_get_channels(png, info);
  // Widening width first makes the whole product 64-bit; 100 x 50 RGB at 16 bits gives 100 * 50 *
  // 3 * 2 = 30000 bytes.
  const std::uint64_t data_bytes =
      static_cast<std::uint64_t>(width) * height * channels * (bit_depth / 8);
  // Deflate expands at most 1032 times.
  check_image_data(filename, width, height, data_bytes, file_size(fp), 1032);
  // The decoded rows and the returned floats.
  check_image_memory(filename, width, height,
                     static_cast<std::uint64_t>(channels) * (bit_depth / 8) + sizeof(float));

  // Must precede png_read_update_info, which settles the row layout that png_get_rowbytes then
  // reports.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  // No sample conversion is requested, so a row must be exactly width * channels * sample bytes;
  // the caller's pixel indexing relies on it.
  if (rowbytes != elems(w, channels, bit_depth / 8)) {
    throw image_error(std::string("cannot decode PNG file ") + filename);
  }
  pixels->reset(static_cast<png_bytep>(std::malloc(rowbytes * elems(h, 1))));
  row_pointers->reset(static_cast<png_bytepp>(std::malloc(elems(h, 1) * sizeof(png_bytep))));
  if (!*pixels || !*row_pointers) {
    throw image_error(std::string("out of memory reading ") + filename);
  }
  // The pointers lead into the single pixels block, so they are valid only as long as it is.
  for (int y = 0; y < h; ++y) (*row_pointers)[y] = pixels->get() + rowbytes * y;
  png_read_image(png, row_pointers->get());
  *pwidth = w;
  *pheight = h;
  *pchannels = channels;
  *pbit_depth = bit_depth;
}

}  // namespace

// Decodes the whole file into raw samples, then converts them to floats. The output parameters are
// set only at the end, so a throw leaves them untouched.
void read_disparity_png_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr, int* pbit_depth) {
  unique_file fp(std::fopen(filename, "rb"));
  if (!fp) {
    // Saved at once, because building the message could change errno.
    const int error = errno;
    throw image_error(std::string("cannot open input file ") + filename + ": " +
                      std::strerror(error));
  }

  c_array<png_byte> pixels;
  c_array<png_bytep> row_pointers;
  int width = 0, height = 0, channels = 0, bit_depth = 0;
  {
    // Declared before reader, and so destroyed after it, because libpng keeps a pointer to it.
    png_failure failure;
    png_reader reader;
    reader.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, keep_reason, ignore_warning);
    if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
    if (reader.png == nullptr || reader.info == nullptr) {
      throw image_error(std::string("out of memory reading ") + filename);
    }
    decode(&reader, &failure, fp.get(), filename, &pixels, &row_pointers, &width, &height,
           &channels, &bit_depth);
  }
  fp.reset();

  // A NaN scale also fails the comparison and gets the default.
  const double divisor = scale > 0.0 ? scale : bit_depth == 16 ? 256.0 : 1.0;
  // Owned here until release, after which the caller must free it.
  c_array<float> disp(static_cast<float*>(std::malloc(elems(width, height) * sizeof(float))));
  if (!disp) throw image_error(std::string("out of memory reading ") + filename);
  const int sample_bytes = bit_depth / 8;
  for (int y = 0; y < height; ++y) {
    const png_byte* row = row_pointers[y];
    float* out = disp.get() + elems(y, width);
    for (int x = 0; x < width; ++x) {
      // The first sample of the pixel; 16-bit samples are stored most significant byte first.
      const png_byte* s = row + elems(x, channels, sample_bytes);
      // Bytes 0x01 and 0x80 give 256 + 128 = 384, which the default divisor 256 turns into a
      // disparity of 1.5.
      const unsigned value = sample_bytes == 2 ? (unsigned{s[0]} << 8) | s[1] : s[0];
      // The stored integer is tested, before any division, so only an exact 0 becomes infinity.
      out[x] =
          value == 0 ? std::numeric_limits<float>::infinity() : static_cast<float>(value / divisor);
    }
  }

  *pw = width;
  *ph = height;
  *pbit_depth = bit_depth;
  *pdisp_arr = disp.release();
}

void read_disparity_png_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr) {
  int bit_depth = 0;
  read_disparity_png_into_float_arr(filename, scale, pw, ph, pdisp_arr, &bit_depth);
}
