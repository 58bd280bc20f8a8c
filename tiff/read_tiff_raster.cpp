// Reads the first image of a TIFF file into libtiff's packed RGBA raster, top row first.
#include <tiffio.h>

#include <cstring>
#include <string>

#include "tiff/tiff_io.h"
#include "util/c_array.h"
#include "util/image_error.h"
#include "util/image_size.h"

void TiffFreeDeleter::operator()(std::uint32_t* p) const noexcept { _TIFFfree(p); }

namespace {

struct TiffCloser {
  void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};

}  // namespace

tiff_raster read_tiff_raster(const char* filename, int* pw, int* ph) {
  // libtiff's error handler has already said why when a call below fails.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(filename, "r"));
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

  const std::size_t bytes = elems(width, height) * sizeof(std::uint32_t);
  tiff_raster raster(static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes))));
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
