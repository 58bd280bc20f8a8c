// The matching-cost slice of one disparity.
#include "algorithms/algorithms.h"

void compute_cost(int width, int height, int* I1_arr, int* I2_arr, double* grad1_arr,
                  double* grad2_arr, int d, double max_cost_color, double max_cost_gradient,
                  double alpha, double* cost_arr) {
  const double one_minus_alpha = 1.0 - alpha;
  // Both terms at their truncation.
  const double border_cost = (max_cost_color * one_minus_alpha) + (max_cost_gradient * alpha);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      double cost;
      // The partner column in 64 bits, so that no disparity can overflow it.
      const long long k = static_cast<long long>(j) - d;
      if (k < 0 || k > width - 1) {
        cost = border_cost;
      } else {
        const double c_col =
            compute_cost_color(width, height, I1_arr, I2_arr, d, max_cost_color, i, j);
        const double c_grad =
            compute_cost_gradient(width, height, grad1_arr, grad2_arr, d, max_cost_gradient, i, j);
        cost = (c_grad * alpha) + (c_col * one_minus_alpha);
      }
      cost_arr[i * width + j] = cost;
    }
  }
}
