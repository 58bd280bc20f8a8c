// Reads one of the matcher's 8-bit disparity maps back into disparities.
#include <cstdlib>
#include <limits>
#include <string>

#include "evaluation/evaluation.h"
#include "main/image_io.h"
#include "util/c_array.h"
#include "util/image_error.h"

void read_matcher_map_into_float_arr(const char* filename, int min_disparity, int max_disparity,
                                     int* pw, int* ph, float** pdisp_arr) {
  std::string name = filename;
  // load_image would report an unknown extension on standard output; this reports it the
  // way the other readers do.
  if (format_of_filename(name.c_str()) == image_format::none) {
    throw image_error(name + ": unsupported image (supported: tiff, TIFF, tif, TIF, png, PNG, " +
                      "jpeg, JPEG, jpg, JPG)");
  }
  int* raw = nullptr;
  int width = 0, height = 0;
  load_image(name.data(), &raw, &width, &height);
  c_array<int> levels(raw);

  float table[256];
  matcher_level_disparities(min_disparity, max_disparity, table);
  c_array<float> disp(static_cast<float*>(std::malloc(elems(width, height) * sizeof(float))));
  if (!disp) throw image_error(std::string("out of memory reading ") + filename);
  const std::size_t n = elems(width, height);
  for (std::size_t k = 0; k < n; ++k) {
    const int level = levels[k];
    disp[k] = level >= 0 && level <= 255 ? table[level] : std::numeric_limits<float>::infinity();
  }

  *pw = width;
  *ph = height;
  *pdisp_arr = disp.release();
}
