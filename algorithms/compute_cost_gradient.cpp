// Truncated absolute gradient difference of pixel (i, j) and pixel (i, j - d).
#include <algorithm>
#include <cmath>

#include "algorithms/algorithms.h"

double compute_cost_gradient(int width, int /*height*/, double* grad1_arr, double* grad2_arr, int d,
                             double max_cost_gradient, int i, int j) {
  const int k = j - d;
  if (k < 0 || k > width - 1) error_handler("compute_cost_gradient");
  const double diff = std::fabs(grad2_arr[i * width + k] - grad1_arr[i * width + j]);
  return std::min(max_cost_gradient, diff);
}
