// Colours a disparity map by the magnitude of its disparities: near warm, far cool, unknown
// black.
#include <cmath>

#include "evaluation/evaluation.h"
#include "util/c_array.h"

void draw_disparity_image(int width, int height, const float* disp_arr, double min_magnitude,
                          double max_magnitude, int* rgb_arr) {
  int table[3 * 256];
  disparity_color_table(table);
  const std::size_t n = elems(width, height);
  for (std::size_t k = 0; k < n; ++k) {
    int* out = rgb_arr + 3 * k;
    // Tested first: infinity and NaN both fail the two comparisons below and would otherwise get
    // entry 255.
    if (!std::isfinite(disp_arr[k])) {
      out[0] = out[1] = out[2] = 0;
      continue;
    }
    const double magnitude = std::fabs(static_cast<double>(disp_arr[k]));
    int entry = 255;
    // Taking this case first keeps equal bounds away from the division. Over 0..60, a disparity of
    // -15 has magnitude 15 and gets entry round(63.75) = 64.
    if (magnitude <= min_magnitude) {
      entry = 0;
    } else if (magnitude < max_magnitude) {
      entry = static_cast<int>(
          std::lround((magnitude - min_magnitude) / (max_magnitude - min_magnitude) * 255.0));
    }
    for (int c = 0; c < 3; ++c) out[c] = table[3 * entry + c];
  }
}
