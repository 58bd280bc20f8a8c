// The threaded disparity search over two packed images: splits the range over threads, merges.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "algorithms/fast.h"
#include "algorithms/huge_page_array.h"
#include "algorithms/reject_threshold.h"
#include "util/c_array.h"

namespace {

void run_kernel(search_kernel kernel, const disparity_search_job& job, int d_first, int d_last,
                double* best_sum_arr, int* best_d_arr) {
  switch (kernel) {
    case search_kernel::avx512:
      disparity_search_kernel_avx512(job, d_first, d_last, best_sum_arr, best_d_arr);
      break;
    case search_kernel::avx2:
      disparity_search_kernel_avx2(job, d_first, d_last, best_sum_arr, best_d_arr);
      break;
    default:
      disparity_search_kernel_portable(job, d_first, d_last, best_sum_arr, best_d_arr);
      break;
  }
}

}  // namespace

void compute_disparity_map_packed(search_kernel kernel, int width, int height,
                                  const packed_image& image1, const packed_image& image2,
                                  int min_d, int max_d, int radius, double alpha,
                                  double max_cost_color, double max_cost_gradient, int* disp_arr,
                                  int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  const std::size_t n = elems(width, height);
  if (min_d > max_d) {
    for (std::size_t p = 0; p < n; ++p) disp_arr[p] = min_d - 1;
    return;
  }
  // The two cost terms of every possible colour sum s and doubled gradient difference k, formed
  // exactly as the cost slice forms them.
  const double one_minus_alpha = 1.0 - alpha;
  std::vector<double> color_term(766), gradient_term(1021);
  for (int s = 0; s <= 765; ++s) {
    color_term[s] = std::min(max_cost_color, static_cast<double>(s) / 3.0) * one_minus_alpha;
  }
  for (int k = 0; k <= 1020; ++k) {
    gradient_term[k] = std::min(max_cost_gradient, static_cast<double>(k) * 0.5) * alpha;
  }
  const int side = 2 * radius + 1;
  disparity_search_job job{};
  job.width = width;
  job.height = height;
  job.radius = radius;
  job.rgb1_arr = image1.rgb.data();
  job.grad1_arr = image1.grad.data();
  job.rgb2_arr = image2.rgb.data();
  job.grad2_arr = image2.grad.data();
  job.color_term_arr = color_term.data();
  job.gradient_term_arr = gradient_term.data();
  job.alpha = alpha;
  job.one_minus_alpha = one_minus_alpha;
  job.max_cost_color = max_cost_color;
  job.max_cost_gradient = max_cost_gradient;
  job.border_cost = (max_cost_color * one_minus_alpha) + (max_cost_gradient * alpha);
  job.full_count = static_cast<double>(side * side);
  job.progress = progress;

  // The workers claim groups of kSearchGroup disparities as they become free, each keeping its
  // own best per pixel. Each holds 12 bytes a pixel of its own: with more than two, a run would
  // need more memory than one with the plain search.
  const long long range = static_cast<long long>(max_d) - min_d + 1;
  const long long groups = (range + kSearchGroup - 1) / kSearchGroup;
  constexpr long long kMaxWorkers = 2;
  const int workers = static_cast<int>(
      std::max(1LL, std::min({static_cast<long long>(threads), groups, kMaxWorkers})));
  std::atomic<long long> next_group{0};
  if (workers > 1) job.next_group = &next_group;
  std::vector<huge_page_array<double>> best_sum(workers);
  // The first worker keeps its disparities in disp_arr itself; the merge reads every worker's
  // values of a pixel before it writes that pixel.
  std::vector<huge_page_array<int>> other_best_d(workers);
  std::vector<int*> best_d(workers, disp_arr);
  auto on_workers = [&](auto work) {
    std::vector<std::thread> pool;
    for (int t = 1; t < workers; ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& th : pool) th.join();
  };
  on_workers([&](int t) {
    best_sum[t].reset(n);
    if (t > 0) {
      other_best_d[t].reset(n);
      best_d[t] = other_best_d[t].data();
    }
    run_kernel(kernel, job, min_d, max_d, best_sum[t].data(), best_d[t]);
  });

  // One worker has left the answer in disp_arr already.
  if (workers == 1) return;
  // The sequential search over the whole range keeps the largest disparity of the lowest cost
  // (a disparity wins on an equal cost), and so does each worker over its own groups; every
  // winner's cost has cleared the bar of 1e32. So the merge takes the lowest cost, and of equal
  // ones the larger disparity; a worker that found nothing (+infinity, its disparity then
  // min_d - 1) leaves the pixel alone. As in the search, a sum above the reject threshold of
  // another divides to a strictly larger cost, so only close sums need the divisions. The
  // workers take rows as they come free.
  const double full_count = job.full_count;
  std::atomic<int> next_row{0};
  on_workers([&](int) {
    for (int i = next_row++; i < height; i = next_row++) {
      const int rows = std::min(i + radius, height - 1) - std::max(i - radius, 0) + 1;
      for (int j = 0; j < width; ++j) {
        const std::size_t p = static_cast<std::size_t>(i) * width + j;
        double best_sum_p = best_sum[0][p];
        int d = best_d[0][p];
        for (int c = 1; c < workers; ++c) {
          const double sum = best_sum[c][p];
          const int dc = best_d[c][p];
          if (sum == HUGE_VAL || (best_sum_p != HUGE_VAL && sum > reject_threshold(best_sum_p))) {
            continue;
          }
          bool take = best_sum_p == HUGE_VAL || best_sum_p > reject_threshold(sum);
          if (!take) {
            const int cols = std::min(j + radius, width - 1) - std::max(j - radius, 0) + 1;
            const double count = static_cast<double>(cols * rows);
            const double cost = (sum / count) / full_count;
            const double best = (best_sum_p / count) / full_count;
            take = cost < best || (cost == best && dc > d);
          }
          if (take) {
            best_sum_p = sum;
            d = dc;
          }
        }
        disp_arr[p] = d;
      }
    }
  });
}
