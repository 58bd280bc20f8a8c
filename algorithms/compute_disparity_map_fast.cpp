// The threaded disparity search of two RGB image arrays: packs both images, then searches with
// the chosen kernel, or the fastest this processor runs.
#include <cstddef>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/c_array.h"
#include "util/thread_pool.h"

void compute_disparity_map_fast(search_kernel kernel, int width, int height, int* I1_arr,
                                int* I2_arr, int min_d, int max_d, int radius, double alpha,
                                double max_cost_color, double max_cost_gradient, int* disp_arr,
                                int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  if (min_d > max_d) {
    const std::size_t n = elems(width, height);
    for (std::size_t p = 0; p < n; ++p) disp_arr[p] = min_d - 1;
    return;
  }
  packed_image image1, image2;
  bool packed1 = false, packed2 = false;
  {
    thread_pool pool(threads > 1 ? 2 : 1);
    pool.parallel_for(2, [&](int, std::size_t k) {
      if (k == 1) {
        packed2 = pack_rgb_image(width, height, I2_arr, &image2);
      } else {
        packed1 = pack_rgb_image(width, height, I1_arr, &image1);
      }
    });
  }
  // The packed kernels hold one byte per sample; anything else takes the plain search. The
  // programs never come here with such samples (their readers deliver 0..255); other callers of
  // this int-array form may.
  if (!packed1 || !packed2) {
    compute_disparity_map(width, height, I1_arr, I2_arr, min_d, max_d, radius, alpha,
                          max_cost_color, max_cost_gradient, disp_arr);
    advance_progress(progress, static_cast<long long>(max_d) - min_d + 1);
    return;
  }
  compute_disparity_map_fast_packed(kernel, width, height, image1, image2, min_d, max_d, radius,
                                    alpha, max_cost_color, max_cost_gradient, disp_arr, threads,
                                    progress);
}

void compute_disparity_map_fast(int width, int height, int* I1_arr, int* I2_arr, int min_d,
                                int max_d, int radius, double alpha, double max_cost_color,
                                double max_cost_gradient, int* disp_arr, int threads,
                                progress_meter* progress) {
  compute_disparity_map_fast(best_search_kernel(), width, height, I1_arr, I2_arr, min_d, max_d,
                             radius, alpha, max_cost_color, max_cost_gradient, disp_arr, threads,
                             progress);
}
