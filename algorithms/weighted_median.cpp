// One weighted-median pass over a disparity map, with or without an occlusion map.
#include <vector>

#include "algorithms/algorithms.h"

namespace {

// The pass shared by both forms: a null occ_arr treats every pixel.
void weighted_median_pass(int width, int height, int* image_arr, int* disp_arr, const int* occ_arr,
                          int min_d, int max_d, int radius, double sigma_space, double sigma_color,
                          int* out_arr) {
  // One histogram for the whole pass.
  std::vector<double> histo_arr(static_cast<std::size_t>(max_d - min_d + 1));
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const int p = i * width + j;
      if (occ_arr != nullptr && occ_arr[p] == 255) {
        out_arr[p] = disp_arr[p];
        continue;
      }
      weighted_histo(width, height, image_arr, disp_arr, min_d, max_d, radius, sigma_space,
                     sigma_color, i, j, histo_arr.data());
      out_arr[p] = min_d + median_histo(min_d, max_d, histo_arr.data());
    }
  }
}

}  // namespace

void weighted_median(int width, int height, int* image_arr, int* disp_arr, int* occ_arr, int min_d,
                     int max_d, int radius, double sigma_space, double sigma_color, int* out_arr) {
  weighted_median_pass(width, height, image_arr, disp_arr, occ_arr, min_d, max_d, radius,
                       sigma_space, sigma_color, out_arr);
}

void weighted_median(int width, int height, int* image_arr, int* disp_arr, int min_d, int max_d,
                     int radius, double sigma_space, double sigma_color, int* out_arr) {
  weighted_median_pass(width, height, image_arr, disp_arr, nullptr, min_d, max_d, radius,
                       sigma_space, sigma_color, out_arr);
}
