// Box-filtered cost slice divided by the pixel count of the full window.
#include "algorithms/algorithms.h"

void filter_cost(int width, int height, double* cost_arr, int radius, double* filtered_cost_arr) {
  box_filter(width, height, cost_arr, radius, filtered_cost_arr);
  const int side = 2 * radius + 1;
  const double full_count = static_cast<double>(side * side);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      filtered_cost_arr[i * width + j] = filtered_cost_arr[i * width + j] / full_count;
    }
  }
}
