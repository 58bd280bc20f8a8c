// The threaded disparity search over two packed images.
#include <algorithm>

#include "algorithms/fast.h"
#include "algorithms/search_kernel.h"
#include "algorithms/disparity_search.h"
#include "util/thread_pool.h"

void compute_disparity_map_fast_packed(search_kernel kernel, int width, int height,
                                       const packed_image& image1, const packed_image& image2,
                                       int min_d, int max_d, int radius, double alpha,
                                       double max_cost_color, double max_cost_gradient,
                                       int* disp_arr, int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  // An empty range leaves no group to claim: finish() marks every pixel "nothing won".
  thread_pool pool(threads);
  const long long range = static_cast<long long>(max_d) - min_d + 1;
  const int workers = static_cast<int>(std::max(
      1LL,
      std::min({static_cast<long long>(threads), search_groups(range, kSearchGroup),
                static_cast<long long>(search_workers_within_memory(width, height, radius, 1))})));
  disparity_search search(kernel, width, height, image1, image2, min_d, max_d, radius, alpha,
                          max_cost_color, max_cost_gradient, disp_arr, progress, workers);
  // A failing worker abandons the search, so that the others end soon.
  pool.parallel_for(static_cast<std::size_t>(workers), [&](int, std::size_t) { search.work(); });
  search.finish();
}
