// Winner-takes-all disparity map over [min_d, max_d]; ties go to the larger disparity.
#include <vector>

#include "algorithms/algorithms.h"
#include "util/c_array.h"

void compute_disparity_map(int width, int height, int* I1_arr, int* I2_arr, int min_d, int max_d,
                           int radius, double alpha, double max_cost_color,
                           double max_cost_gradient, int* disp_arr) {
  // One below the range: no disparity has won the pixel yet.
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) disp_arr[i * width + j] = min_d - 1;
  }

  const std::size_t n = elems(width, height);
  std::vector<int> gray1_arr(n);
  rgb_to_grayscale(width, height, I1_arr, gray1_arr.data());
  std::vector<int> gray2_arr(n);
  rgb_to_grayscale(width, height, I2_arr, gray2_arr.data());
  std::vector<double> grad1_arr(n);
  gradient_x(width, height, gray1_arr.data(), grad1_arr.data());
  std::vector<double> grad2_arr(n);
  gradient_x(width, height, gray2_arr.data(), grad2_arr.data());
  std::vector<double> cost_arr(n);
  std::vector<double> filtered_cost_arr(n);
  std::vector<double> best_cost_arr(n, 1e32);

  // A 64-bit counter, so that max_d == INT_MAX still ends the loop.
  for (long long dd = min_d; dd <= max_d; ++dd) {
    const int d = static_cast<int>(dd);
    compute_cost(width, height, I1_arr, I2_arr, grad1_arr.data(), grad2_arr.data(), d,
                 max_cost_color, max_cost_gradient, alpha, cost_arr.data());
    filter_cost(width, height, cost_arr.data(), radius, filtered_cost_arr.data());
    for (int i = 0; i < height; ++i) {
      for (int j = 0; j < width; ++j) {
        const int p = i * width + j;
        // Equality wins, so the largest of equally cheap disparities is kept.
        if (filtered_cost_arr[p] <= best_cost_arr[p]) {
          best_cost_arr[p] = filtered_cost_arr[p];
          disp_arr[p] = d;
        }
      }
    }
  }
}
