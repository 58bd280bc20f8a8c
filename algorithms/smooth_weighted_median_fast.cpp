// The fast smoothing shared by both smoothing functions: guide image, one pass, write-back.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "algorithms/huge_page_array.h"
#include "util/c_array.h"

void smooth_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr, int* occ_arr,
                                 int min_d, int max_d, int radius, double sigma_space,
                                 double sigma_color, int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  const std::size_t n = elems(width, height);
  const long long bins = static_cast<long long>(max_d) - min_d + 1;
  bool bytes = true;
  for (std::size_t k = 0; k < 3 * n && bytes; ++k) bytes = image_arr[k] >= 0 && image_arr[k] <= 255;
  if (bins <= 0 || bins > INT_MAX || radius < 0 || !bytes) {
    // Nothing to gain for such parameters or samples that do not fit a byte: the plain smoothing.
    smooth_weighted_median(width, height, image_arr, disp_arr, occ_arr, min_d, max_d, radius,
                           sigma_space, sigma_color);
    advance_progress(progress, height);
    return;
  }
  // Each colour plane through the 3 x 3 median, packed one guide pixel per word: the three
  // planes go through the median together.
  huge_page_array<std::uint32_t> guide(n);
  {
    huge_page_array<std::uint32_t> packed(n);
    for (std::size_t p = 0; p < n; ++p) {
      packed[p] = static_cast<std::uint32_t>(image_arr[3 * p]) |
                  static_cast<std::uint32_t>(image_arr[3 * p + 1]) << 8 |
                  static_cast<std::uint32_t>(image_arr[3 * p + 2]) << 16;
    }
    median_3x3_packed(width, height, packed.data(), guide.data());
  }
  // The pass writes into its own array, so every window reads the unsmoothed map.
  huge_page_array<int> out(n);
  weighted_median_packed(width, height, guide.data(), disp_arr, occ_arr, min_d, max_d, radius,
                         sigma_space, sigma_color, out.data(), threads, kWeightTableEntries,
                         best_search_kernel(), progress);
  for (std::size_t p = 0; p < n; ++p) disp_arr[p] = out[p];
}
