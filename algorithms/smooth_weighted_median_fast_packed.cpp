// The fast smoothing guided by a packed colour image: guide image, one pass, write-back.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/c_array.h"
#include "util/page_memory.h"

void smooth_weighted_median_fast_packed(int width, int height, const std::uint32_t* rgb_arr,
                                        int* disp_arr, int* occ_arr, int min_d, int max_d,
                                        int radius, double sigma_space, double sigma_color,
                                        thread_pool& pool, const weighted_median_options& options) {
  const row_hook* on_row = options.on_row;
  if (width <= 0 || height <= 0) return;
  const std::size_t n = elems(width, height);
  const long long bins = static_cast<long long>(max_d) - min_d + 1;
  if (bins <= 0 || bins > INT_MAX || radius < 0) {
    // Nothing to gain for such parameters, which the programs refuse when they read them but
    // other callers may pass: the plain smoothing, on the image unpacked.
    page_array<int> image(3 * n);
    unpack_colors(width, height, rgb_arr, image.data());
    smooth_weighted_median(width, height, image.data(), disp_arr, occ_arr, min_d, max_d, radius,
                           sigma_space, sigma_color);
    if (on_row != nullptr && *on_row) {
      for (int i = 0; i < height; ++i) (*on_row)(i, disp_arr + elems(i, width));
    }
    advance_progress(options.progress, height);
    return;
  }
  // Each colour plane through the 3 x 3 median; the three planes go through it together.
  page_array<std::uint32_t> guide(n);
  median_3x3_fast_packed(width, height, rgb_arr, guide.data(), pool);
  if (options.stop.stop_requested()) return;
  // The pass writes into its own array, so every window reads the unsmoothed map.
  page_array<int> out(n);
  weighted_median_fast_packed(width, height, guide.data(), disp_arr, occ_arr, min_d, max_d, radius,
                              sigma_space, sigma_color, out.data(), pool, options);
  if (options.stop.stop_requested()) return;
  for (std::size_t p = 0; p < n; ++p) disp_arr[p] = out[p];
}
