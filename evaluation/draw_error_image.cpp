// Colours every pixel of a disparity map by its error against the ground truth.
#include <cmath>

#include "evaluation/evaluation.h"
#include "util/c_array.h"

void draw_error_image(int width, int height, const float* est_arr, const float* gt_arr,
                      const int* mask_arr, double threshold, int* rgb_arr) {
  const std::size_t n = elems(width, height);
  for (std::size_t k = 0; k < n; ++k) {
    int red = 0, green = 0;
    // Pixels that fail this test keep red and green at 0. The null check comes first, so an absent
    // mask is never read.
    if (std::isfinite(gt_arr[k]) && (mask_arr == nullptr || mask_arr[k] != 0)) {
      // The bound is inclusive: with threshold 1, an estimate of 11 against truth 10 is green.
      const bool within =
          std::isfinite(est_arr[k]) &&
          std::fabs(static_cast<double>(est_arr[k]) - static_cast<double>(gt_arr[k])) <= threshold;
      red = within ? 0 : 255;
      green = within ? 255 : 0;
    }
    rgb_arr[3 * k] = red;
    rgb_arr[3 * k + 1] = green;
    rgb_arr[3 * k + 2] = 0;
  }
}
