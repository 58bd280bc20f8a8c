// Truncated mean absolute RGB difference of pixel (i, j) and pixel (i, j - d) of the second image.
#include <algorithm>
#include <cmath>

#include "algorithms/algorithms.h"

double compute_cost_color(int width, int /*height*/, int* I1_arr, int* I2_arr, int d,
                          double max_cost_color, int i, int j) {
  const int k = j - d;
  if (k < 0 || k > width - 1) error_handler("compute_cost_color");
  const int* p1 = I1_arr + 3 * (i * width + j);
  const int* p2 = I2_arr + 3 * (i * width + k);
  double sum = 0.0;
  for (int c = 0; c < 3; ++c) {
    sum += std::fabs(static_cast<double>(p2[c]) - static_cast<double>(p1[c]));
  }
  return std::min(max_cost_color, sum / 3.0);
}
