// The fast smoothing shared by both smoothing functions: packs the image, then smooths.
#include <cstdint>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/page_memory.h"

void smooth_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr, int* occ_arr,
                                 int min_d, int max_d, int radius, double sigma_space,
                                 double sigma_color, int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  page_array<std::uint32_t> packed;
  if (!pack_colours(width, height, image_arr, &packed)) {
    // Samples that do not fit a byte, which only callers other than the programs can pass: the
    // plain smoothing.
    smooth_weighted_median(width, height, image_arr, disp_arr, occ_arr, min_d, max_d, radius,
                           sigma_space, sigma_color);
    advance_progress(progress, height);
    return;
  }
  thread_pool pool(threads);
  weighted_median_options options;
  options.progress = progress;
  smooth_weighted_median_fast_packed(width, height, packed.data(), disp_arr, occ_arr, min_d, max_d,
                                     radius, sigma_space, sigma_color, pool, options);
}
