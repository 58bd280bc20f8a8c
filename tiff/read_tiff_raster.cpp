// Reads the first image of a TIFF file into libtiff's packed RGBA raster, top row first.
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tiff/tiff_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/image_size.h"

void TiffFreeDeleter::operator()(std::uint32_t* p) const noexcept { _TIFFfree(p); }

namespace {

struct TiffCloser {
  void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};

struct TiffOpenOptionsFree {
  void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

// Appends libtiff's message to the string user_data as libtiff's own handlers print it on
// standard error, and tells libtiff that it was handled (no other handler is called).
int keep_message(const char* kind, void* user_data, const char* module, const char* fmt,
                 va_list ap) noexcept {
  try {
    std::string& messages = *static_cast<std::string*>(user_data);
    if (module != nullptr) messages += std::string(module) + ": ";
    messages += kind;
    va_list measure;
    va_copy(measure, ap);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length > 0) {
      std::vector<char> text(static_cast<std::size_t>(length) + 1);
      std::vsnprintf(text.data(), text.size(), fmt, ap);
      messages.append(text.data(), static_cast<std::size_t>(length));
    }
    messages += ".\n";
  } catch (...) {
    // Out of memory: the message is lost, the read goes on (nothing may unwind through libtiff).
  }
  return 1;
}
int keep_error(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
  return keep_message("", user_data, module, fmt, ap);
}
int keep_warning(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
  return keep_message("Warning, ", user_data, module, fmt, ap);
}

// The file opened for reading, its messages kept in *pmessages when that is not null.
TIFF* open_tiff(const char* filename, std::string* pmessages) {
  if (pmessages == nullptr) return TIFFOpen(filename, "r");
  const std::unique_ptr<TIFFOpenOptions, TiffOpenOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw image_error(std::string("out of memory reading ") + filename);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, pmessages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), keep_warning, pmessages);
  // The handlers are the file's own from here on; the options may go.
  return TIFFOpenExt(filename, "r", options.get());
}

// A file too short for the image it announces is refused before the raster is allocated:
// its bytes, expanded as much as its compression can, must cover the image's rows.
// Compressions without a known bound are not checked.
void check_file_holds_image(TIFF* tif, const char* filename, std::uint32_t w, std::uint32_t h) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  std::uint64_t max_ratio = 0;
  switch (compression) {
    // An uncompressed file that lost only part of its data is still read, the missing rows
    // coming back as 0, as for damaged strips; only a file that could not hold even a
    // sixty-fourth of the image it announces is refused.
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:  // 2 bytes repeat one byte up to 128 times
      max_ratio = 64;
      break;
    case COMPRESSION_LZW:  // a code of 9 bits or more stands for at most 4096 bytes
      max_ratio = 4096;
      break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      max_ratio = 1032;
      break;
    default:
      return;
  }
  struct stat st;
  if (fstat(TIFFFileno(tif), &st) != 0 || st.st_size < 0) return;
  // The bytes of all rows as libtiff lays them out (chroma subsampling included); for
  // separate planes, those of one plane.
  const std::uint64_t data_bytes = TIFFVStripSize64(tif, h);
  check_image_data(filename, w, h, data_bytes, static_cast<std::uint64_t>(st.st_size), max_ratio);
}

}  // namespace

tiff_raster read_tiff_raster(const char* filename, int* pw, int* ph, std::string* pmessages) {
  // libtiff's error handler has already said why when a call below fails.
  std::unique_ptr<TIFF, TiffCloser> tif(open_tiff(filename, pmessages));
  if (!tif) throw image_error(std::string("cannot open TIFF file ") + filename);

  std::uint32_t w = 0;
  std::uint32_t h = 0;
  if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) != 1 ||
      TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) != 1) {
    throw image_error(std::string("cannot decode TIFF file ") + filename);
  }
  check_image_size(filename, w, h);
  const int width = static_cast<int>(w);
  const int height = static_cast<int>(h);
  check_file_holds_image(tif.get(), filename, w, h);
  // The raster (4 bytes a pixel), the reader's arrays (at most 12 bytes), and the buffer that
  // libtiff decodes a strip or tile into (one per plane, for at most four planes). A file whose
  // strips announce many samples a pixel would otherwise have libtiff ask for more memory
  // than the machine has before anything is decoded.
  const std::uint64_t chunk =
      TIFFIsTiled(tif.get()) != 0 ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get());
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  const std::uint64_t decode_bytes = planar == PLANARCONFIG_SEPARATE ? 4 * chunk : chunk;
  check_image_memory_bytes(filename, width, height,
                           static_cast<std::uint64_t>(w) * h * 16 + decode_bytes);

  const std::size_t bytes = elems(width, height) * sizeof(std::uint32_t);
  tiff_raster raster(static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes))));
  advise_huge_pages(raster.get(), bytes);
  if (!raster) {
    throw image_error(std::string("out of memory reading ") + filename + " (" +
                      std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  // Pixels that libtiff cannot decode (it carries on past damaged data) come back as 0.
  std::memset(raster.get(), 0, bytes);
  if (TIFFReadRGBAImageOriented(tif.get(), w, h, raster.get(), ORIENTATION_TOPLEFT, 0) == 0) {
    throw image_error(std::string("cannot decode TIFF file ") + filename);
  }
  tif.reset();

  *pw = width;
  *ph = height;
  return raster;
}
