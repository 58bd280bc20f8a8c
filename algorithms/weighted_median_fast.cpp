// One weighted-median pass with threads: packs the guide and runs weighted_median_fast_packed.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/page_memory.h"

void weighted_median_fast(int width, int height, const int* image_arr, const int* disp_arr,
                          const int* occ_arr, int min_d, int max_d, int radius, double sigma_space,
                          double sigma_color, int* out_arr, int threads, long long table_entries,
                          median_row_kernel kernel, progress_meter* progress,
                          bilateral_weight_table* weights, bool approximate) {
  if (width <= 0 || height <= 0) return;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  const long long bins = static_cast<long long>(max_d) - min_d + 1;
  bool bytes = true;
  for (std::size_t k = 0; k < 3 * n && bytes; ++k) bytes = image_arr[k] >= 0 && image_arr[k] <= 255;
  if (bins <= 0 || bins > INT_MAX || radius < 0 || !bytes) {
    // Nothing to gain for such parameters or a guide whose samples do not fit a byte: the plain
    // pass, whatever it does with them.
    if (occ_arr != nullptr) {
      weighted_median(width, height, const_cast<int*>(image_arr), const_cast<int*>(disp_arr),
                      const_cast<int*>(occ_arr), min_d, max_d, radius, sigma_space, sigma_color,
                      out_arr);
    } else {
      weighted_median(width, height, const_cast<int*>(image_arr), const_cast<int*>(disp_arr), min_d,
                      max_d, radius, sigma_space, sigma_color, out_arr);
    }
    advance_progress(progress, height);
    return;
  }
  // The samples were checked above.
  page_array<std::uint32_t> guide;
  pack_colours(width, height, image_arr, &guide);
  thread_pool pool(threads);
  weighted_median_options options;
  options.progress = progress;
  options.weights = weights;
  options.table_entries = table_entries;
  options.kernel = kernel;
  options.approximate = approximate;
  weighted_median_fast_packed(width, height, guide.data(), disp_arr, occ_arr, min_d, max_d, radius,
                              sigma_space, sigma_color, out_arr, pool, options);
}
