// Writes 8-bit samples, one or four per pixel, as an uncompressed TIFF file.
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tiff/tiff_io.h"
#include "util/c_array.h"
#include "util/image_error.h"
#include "util/image_size.h"

namespace {

struct TiffCloser {
  void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};

}  // namespace

void write_tiff(char* filename, unsigned char* data, int w, int h, int sampleperpixel) {
  check_image_size(filename, w, h);
  const int bitspersample = 8;

  // libtiff's error handler has already said why when a call below fails.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(filename, "w"));
  if (!tif) throw image_error(std::string("cannot create TIFF file ") + filename);
  const std::string write_failed = std::string("cannot write TIFF file ") + filename;

  // Only these fields, in this order: the fourth sample is not declared as alpha, and libtiff
  // chooses the strip layout.
  TIFF* t = tif.get();
  const bool fields_set =
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w)) == 1 &&
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h)) == 1 &&
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, sampleperpixel) == 1 &&
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bitspersample) == 1 &&
      TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                   sampleperpixel == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1 &&
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1;
  if (!fields_set) throw image_error(write_failed);

  const std::size_t line_bytes = elems(w, 1, sampleperpixel);
  for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(h); ++row) {
    unsigned char* line = data + line_bytes * row;
    if (TIFFWriteScanline(t, line, row, 0) != 1) throw image_error(write_failed);
  }
  // TIFFClose reports nothing, so the directory and the data are flushed first.
  if (TIFFFlush(t) != 1) throw image_error(write_failed);
  tif.reset();
}
