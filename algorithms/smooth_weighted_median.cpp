// The smoothing shared by both smoothing functions: guide image, one pass, write-back.
#include <vector>

#include "algorithms/algorithms.h"
#include "util/c_array.h"

void smooth_weighted_median(int width, int height, int* image_arr, int* disp_arr, int* occ_arr,
                            int min_d, int max_d, int radius, double sigma_space,
                            double sigma_color) {
  const std::size_t n = elems(width, height);
  // The three colour planes of the reference image.
  std::vector<int> plane[3] = {std::vector<int>(n), std::vector<int>(n), std::vector<int>(n)};
  for (std::size_t p = 0; p < n; ++p) {
    for (int c = 0; c < 3; ++c) plane[c][p] = image_arr[3 * p + c];
  }
  // Each plane through the 3 x 3 median, whatever the radius of the weighted median.
  std::vector<int> filtered[3] = {std::vector<int>(n), std::vector<int>(n), std::vector<int>(n)};
  for (int c = 0; c < 3; ++c) median(width, height, plane[c].data(), 1, filtered[c].data());
  std::vector<int> guide(elems(width, height, 3));
  for (std::size_t p = 0; p < n; ++p) {
    for (int c = 0; c < 3; ++c) guide[3 * p + c] = filtered[c][p];
  }

  // The pass writes into its own array, so every window reads the unsmoothed map.
  std::vector<int> out(n);
  if (occ_arr != nullptr) {
    weighted_median(width, height, guide.data(), disp_arr, occ_arr, min_d, max_d, radius,
                    sigma_space, sigma_color, out.data());
  } else {
    weighted_median(width, height, guide.data(), disp_arr, min_d, max_d, radius, sigma_space,
                    sigma_color, out.data());
  }
  for (std::size_t p = 0; p < n; ++p) disp_arr[p] = out[p];
}
