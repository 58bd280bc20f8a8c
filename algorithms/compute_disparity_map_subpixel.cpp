// Winner-takes-all disparity map with each winner refined below a pixel.
#include <cmath>
#include <limits>
#include <vector>

#include "algorithms/algorithms.h"
#include "util/c_array.h"

void compute_disparity_map_subpixel(int width, int height, int* I1_arr, int* I2_arr, int min_d,
                                    int max_d, int radius, double alpha, double max_cost_color,
                                    double max_cost_gradient, int* disp_arr, float* refined_arr) {
  const std::size_t n = elems(width, height);
  for (std::size_t p = 0; p < n; ++p) disp_arr[p] = min_d - 1;
  std::vector<int> gray1_arr(n), gray2_arr(n);
  rgb_to_grayscale(width, height, I1_arr, gray1_arr.data());
  rgb_to_grayscale(width, height, I2_arr, gray2_arr.data());
  std::vector<double> grad1_arr(n), grad2_arr(n);
  gradient_x(width, height, gray1_arr.data(), grad1_arr.data());
  gradient_x(width, height, gray2_arr.data(), grad2_arr.data());
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> cost_arr(n), filtered_arr(n), previous_arr(n, unknown);
  std::vector<double> best_cost_arr(n, 1e32), below_arr(n, unknown), above_arr(n, unknown);

  // The search of compute_disparity_map; besides its best, each pixel keeps the aggregated
  // costs of the disparities right below and right above it.
  for (long long dd = min_d; dd <= max_d; ++dd) {
    const int d = static_cast<int>(dd);
    compute_cost(width, height, I1_arr, I2_arr, grad1_arr.data(), grad2_arr.data(), d,
                 max_cost_color, max_cost_gradient, alpha, cost_arr.data());
    filter_cost(width, height, cost_arr.data(), radius, filtered_arr.data());
    for (std::size_t p = 0; p < n; ++p) {
      if (filtered_arr[p] <= best_cost_arr[p]) {
        best_cost_arr[p] = filtered_arr[p];
        disp_arr[p] = d;
        below_arr[p] = dd > min_d ? previous_arr[p] : unknown;
        above_arr[p] = unknown;
      } else if (disp_arr[p] == d - 1 && dd > min_d) {
        above_arr[p] = filtered_arr[p];
      }
    }
    previous_arr.swap(filtered_arr);
  }
  // The winners strictly inside the range have both neighbours; the others keep their value.
  for (std::size_t p = 0; p < n; ++p) {
    const int d = disp_arr[p];
    double offset = 0.0;
    if (d > min_d && d < max_d) offset = subpixel_offset(below_arr[p], best_cost_arr[p], above_arr[p]);
    refined_arr[p] = static_cast<float>(static_cast<double>(d) + offset);
  }
}
