// The kernels behind the fast stages of algorithms/fast.h: the disparity search's job, frame and
// kernels, the search of one map shared by joining workers, and the weighted median's row
// kernels. Only the fast stages and their tests use it.
#ifndef ALGORITHMS_KERNELS_H
#define ALGORITHMS_KERNELS_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "algorithms/fast.h"
#include "util/huge_pages.h"
#include "util/progress.h"

// --- Disparity search ---
// How far one group of disparities of a search whose workers share their best arrays has got: the
// rows that all its blocks have completed.
struct alignas(64) group_progress {
  std::atomic<int> rows{0};
};

// What every kernel reads: both images packed, the two cost terms as tables, the border cost.
struct disparity_search_job {
  int width;
  int height;
  int radius;
  const std::uint32_t* rgb1_arr;  // R | G << 8 | B << 16 per pixel of the first image
  const std::int16_t* grad1_arr;  // twice the horizontal gradient of the first image
  const std::uint32_t* rgb2_arr;  // the same for the second image
  const std::int16_t* grad2_arr;
  const double* color_term_arr;     // 766 entries: min(max_cost_color, s / 3.0) * (1 - alpha)
  const double* gradient_term_arr;  // 1021 entries: min(max_cost_gradient, k * 0.5) * alpha
  double alpha;
  double one_minus_alpha;  // 1.0 - alpha
  double max_cost_color;
  double max_cost_gradient;
  double border_cost;        // (max_cost_color * (1 - alpha)) + (max_cost_gradient * alpha)
  double full_count;         // (2 radius + 1)^2
  progress_meter* progress;  // advanced by the disparities of each block; may be null
  // Null: a kernel searches all of d_first..d_last. Otherwise the workers share the range in
  // groups of kSearchGroup disparities, group g being d_first + kSearchGroup g onwards: each
  // worker claims the next group from this counter when it is ready for one, so a faster worker
  // takes more of them. A worker's groups come in increasing order.
  std::atomic<long long>* next_group;
  int first_group;  // disparities of group 0: kSearchGroup, or kFirstGroup (see there)
  // Null: each worker keeps its own best arrays. Otherwise the workers share one pair of best
  // arrays, and entry g counts the rows of them that every block of group g has completed: the
  // first block of group g takes up row o only once group g - 1 has completed it, so each pixel
  // still sees its disparities in increasing order (one entry per group; see row_gate).
  group_progress* group_rows;
};

constexpr int kSearchGroup = 16;
// Where several workers search one map, its first group is smaller: nothing has won yet
// anywhere, so each of its lanes is compared at every pixel, which makes it the slowest group per
// disparity, and the groups after it follow it down the image (see row_gate). With one or two
// workers the extra pass over the image costs more than it saves.
constexpr int kFirstGroup = 4;
static_assert(kFirstGroup <= kSearchGroup);

// The first disparity of group g of a range that starts at d_first, its first group being
// `first` disparities (every later one kSearchGroup).
inline long long group_first_disparity(long long d_first, long long g, int first) {
  return g == 0 ? d_first : d_first + first + kSearchGroup * (g - 1);
}
// The number of groups of a range of `range` disparities, the first being `first`.
inline long long search_groups(long long range, int first) {
  if (range <= 0) return 0;
  return range <= first ? 1 : 1 + (range - first + kSearchGroup - 1) / kSearchGroup;
}

// The order of one block's output rows in a search whose workers share their best arrays. The
// block enters row o before it compares the row's window sums with the best so far, and leaves
// it afterwards.
struct row_gate {
  const std::atomic<int>* after = nullptr;  // the group before has completed these rows
  std::atomic<int>* completed = nullptr;    // this group's count, raised as each row is left
  // The first block of group 0 marks each row's pixels "nothing won" as it enters the row.
  double* mark_best_sum_arr = nullptr;
  int* mark_best_d_arr = nullptr;
  int width = 0;
  int nothing_won = 0;

  void enter(int o) const {
    if (after != nullptr) {
      for (int rows = after->load(std::memory_order_acquire); rows <= o;
           rows = after->load(std::memory_order_acquire)) {
        after->wait(rows, std::memory_order_acquire);
      }
    }
    if (mark_best_sum_arr != nullptr) {
      const std::size_t begin = static_cast<std::size_t>(o) * static_cast<std::size_t>(width);
      for (std::size_t p = begin; p < begin + static_cast<std::size_t>(width); ++p) {
        mark_best_sum_arr[p] = HUGE_VAL;
        mark_best_d_arr[p] = nothing_won;
      }
    }
  }
  void leave(int o) const {
    if (completed == nullptr) return;
    completed->store(o + 1, std::memory_order_release);
    completed->notify_all();
  }
  // Lets whoever waits for this group go on: it will complete no more rows (it failed).
  void give_up() const {
    if (completed == nullptr) return;
    completed->store(INT_MAX, std::memory_order_release);
    completed->notify_all();
  }
};

// The frame of every kernel: marks each pixel "nothing won" (with shared best arrays, group 0
// does it row by row), then calls search_block(d0, lanes, gate) for d0 = the first disparity of
// each block of up to kLanes (which divides kSearchGroup) disparities of this worker, in
// increasing order, gate being the block's row_gate (one that lets every row through when the
// best arrays are the worker's own).
template <int kLanes, class SearchBlock>
void search_claimed_blocks(const disparity_search_job& job, int d_first, int d_last,
                           double* best_sum_arr, int* best_d_arr, SearchBlock search_block) {
  static_assert(kSearchGroup % kLanes == 0);
  const bool shared = job.group_rows != nullptr;
  if (!shared) {
    const std::size_t n =
        static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
    for (std::size_t p = 0; p < n; ++p) {
      best_sum_arr[p] = HUGE_VAL;
      best_d_arr[p] = d_first - 1;
    }
  }
  long long group = job.next_group != nullptr ? job.next_group->fetch_add(1) : 0;
  const int first = job.first_group;
  for (long long g0 = group_first_disparity(d_first, group, first); g0 <= d_last;) {
    const long long g_end = std::min(group_first_disparity(d_first, group + 1, first) - 1,
                                     static_cast<long long>(d_last));
    row_gate gate;
    if (shared) {
      if (group > 0) gate.after = &job.group_rows[group - 1].rows;
      gate.completed = &job.group_rows[group].rows;
    }
    try {
      for (long long d0 = g0; d0 <= g_end; d0 += kLanes) {
        const int lanes =
            static_cast<int>(std::min(g_end - d0 + 1, static_cast<long long>(kLanes)));
        row_gate block_gate;
        if (shared) {
          // The blocks after the first follow it on this thread; the last tells the next group.
          if (d0 == g0) {
            block_gate.after = gate.after;
            if (group == 0) {
              block_gate.mark_best_sum_arr = best_sum_arr;
              block_gate.mark_best_d_arr = best_d_arr;
              block_gate.width = job.width;
              block_gate.nothing_won = d_first - 1;
            }
          }
          if (d0 + kLanes > g_end) {
            block_gate.completed = gate.completed;
          }
        }
        search_block(d0, lanes, block_gate);
        advance_progress(job.progress, lanes);
      }
    } catch (...) {
      gate.give_up();
      throw;
    }
    group = job.next_group != nullptr ? job.next_group->fetch_add(1) : group + 1;
    g0 = group_first_disparity(d_first, group, first);
  }
}

// Searches d_first..d_last (inclusive, increasing; with job.next_group, only the groups this
// worker claims) over the whole image. Per pixel it leaves the unscaled window sum of the winning
// disparity in best_sum_arr (+infinity when none won) and that disparity in best_d_arr
// (d_first - 1 when none won); a disparity wins when its aggregated cost (window sum / pixel
// count / full_count) is <= 1e32 and <= every earlier winner's.
void disparity_search_kernel_portable(const disparity_search_job& job, int d_first, int d_last,
                                      double* best_sum_arr, int* best_d_arr);
void disparity_search_kernel_avx2(const disparity_search_job& job, int d_first, int d_last,
                                  double* best_sum_arr, int* best_d_arr);
void disparity_search_kernel_avx512(const disparity_search_job& job, int d_first, int d_last,
                                    double* best_sum_arr, int* best_d_arr);

// The most workers that the searches of `maps` disparity maps running at once may have in all:
// every worker holds a ring of table rows (min(2 radius + 2, height) rows of up to kSearchGroup
// doubles a pixel, or four rows where those would pass 16 MB), and the rings together stay
// within 48 bytes a pixel of the image, so that a small image searched on many threads needs no
// more memory than the plain search. Each map has one worker at least.
int search_workers_within_memory(int width, int height, int radius, int maps);

// One disparity map's search, what compute_disparity_map_fast leaves in disp_arr, shared by
// workers that may join while it runs: each worker claims groups of kSearchGroup disparities as
// it comes free, and all of them keep their bests in one pair of arrays (disp_arr and a window
// sum a pixel), group after group down the image (see row_gate). A worker holds only its own
// ring of table rows. `workers`: how many are expected to search at once, which sets the size of
// the first group (see kFirstGroup); any number may come. The images and disp_arr must outlive
// it.
class disparity_search {
 public:
  disparity_search(search_kernel kernel, int width, int height, const std::uint32_t* rgb1_arr,
                   const std::int16_t* grad1_arr, const std::uint32_t* rgb2_arr,
                   const std::int16_t* grad2_arr, int min_d, int max_d, int radius, double alpha,
                   double max_cost_color, double max_cost_gradient, int* disp_arr,
                   progress_meter* progress = nullptr, int workers = 1);
  disparity_search(search_kernel kernel, int width, int height, const packed_image& image1,
                   const packed_image& image2, int min_d, int max_d, int radius, double alpha,
                   double max_cost_color, double max_cost_gradient, int* disp_arr,
                   progress_meter* progress = nullptr, int workers = 1)
      : disparity_search(kernel, width, height, image1.rgb.data(), image1.grad.data(),
                         image2.rgb.data(), image2.grad.data(), min_d, max_d, radius, alpha,
                         max_cost_color, max_cost_gradient, disp_arr, progress, workers) {}
  // Waits for workers still searching.
  ~disparity_search();
  disparity_search(const disparity_search&) = delete;
  disparity_search& operator=(const disparity_search&) = delete;

  // One worker: searches groups until none is left. Returns at once when none is left or once
  // finish() has begun.
  void work();
  // Waits for the workers and leaves the map in disp_arr; rethrows a worker's failure.
  void finish();
  // Leaves every group not yet claimed unsearched: the workers return after the group they are
  // on. The map is then incomplete; finish() still waits for the workers. Any thread may call it.
  void abandon() noexcept;

 private:
  // Lets no worker join any more and waits for those that have.
  void close_and_wait();

  search_kernel kernel_;
  int min_d_, max_d_;
  int* disp_arr_;
  std::vector<double> color_term_;     // min(max_cost_color, s / 3.0) * (1 - alpha), s = 0..765
  std::vector<double> gradient_term_;  // min(max_cost_gradient, k * 0.5) * alpha, k = 0..1020
  disparity_search_job job_{};
  std::atomic<long long> next_group_{0};
  long long groups_ = 0;
  std::unique_ptr<group_progress[]> group_rows_;
  huge_page_array<double> best_sum_;  // the window sum of each pixel's best so far
  std::mutex mutex_;
  std::condition_variable changed_;
  int joined_ = 0;  // workers that have joined
  int done_ = 0;    // workers that have ended
  bool finishing_ = false;
  std::exception_ptr failure_;  // the first worker's failure
};

// --- Weighted median ---
// What every weighted-median row kernel reads. The exact weight of colour distance dc and window
// offset (u, v) is weight_arr[dc * slots + slot] when dc <= dc_limit and row dc of the table is
// filled (filled_arr[dc] is 2), with slot = slot_arr[|u| * (2 max_v + 1) + v + max_v] (one slot
// per squared distance u^2 + v^2, ds_arr[slot]); the first thread to need an empty row fills it.
// Otherwise (or for a larger distance) the weight is computed afresh.
struct weighted_median_job {
  int width;
  int height;
  int radius;
  int min_d;
  const std::uint32_t* guide_arr;  // R | G << 8 | B << 16 per pixel of the guide image
  const int* disp_arr;
  const int* occ_arr;  // pixels whose value is 255 are copied; null: every pixel is treated
  double* weight_arr;
  std::atomic<unsigned char>* filled_arr;
  const int* slot_arr;
  const int* ds_arr;
  int slots;
  int max_v;  // min(radius, width - 1)
  int dc_limit;
  double sigma_space;
  double sigma_color;
  // run_arr[p]: how many pixels from p rightwards in its row hold the disparity of p.
  const int* run_arr;
  // True when the weight of a window's centre is 1 and no weight is a NaN, so that a window of
  // a single disparity has that disparity as its median.
  bool one_disparity_is_median;
  // True when the median is first decided from approximate weights (see weighted_median_pixel.h),
  // which needs one_disparity_is_median. The approximate weight of colour distance dc and offset
  // (u, v) is, in float arithmetic, ((colour_high_arr[dc >> 6] * colour_low_arr[dc & 63]) *
  // column_arr[v + max_v]) * row_arr[|u|], the entries being exp(-(64 h / sigma_color^2)),
  // exp(-(l / sigma_color^2)), exp(-(v^2 / sigma_space^2)) and exp(-(u^2 / sigma_space^2))
  // rounded to floats.
  bool approximate;
  const float* colour_high_arr;
  const float* colour_low_arr;  // 64 entries
  const float* column_arr;
  const float* row_arr;
  // colour_high_arr's entry split once more, for a kernel that looks up a table of 64 entries
  // in registers faster than a larger one in memory (AVX-512): the float product
  // colour_top_arr[dc >> 12] * colour_mid_arr[(dc >> 6) & 63] stands for it, the entries being
  // exp(-(4096 t / sigma_color^2)) and exp(-(64 m / sigma_color^2)). The colour distance of
  // three bytes, at most 3 * 255^2, has t <= 47.
  const float* colour_top_arr;  // 64 entries
  const float* colour_mid_arr;  // 64 entries
};
// Row i of one pass into out_row. histo_arr holds one +0.0 per disparity (and does again on
// return); scratch_arr holds one value per window pixel.
void weighted_median_row_portable(const weighted_median_job& job, int i, double* histo_arr,
                                  double* scratch_arr, int* out_row);
void weighted_median_row_avx2(const weighted_median_job& job, int i, double* histo_arr,
                              double* scratch_arr, int* out_row);
void weighted_median_row_avx512(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row);

// The factors of the approximate weights of a pass (see weighted_median_job): colour_high for
// h = 0 .. dc_max >> 6, colour_low for l = 0 .. 63, column for v = -max_v .. max_v (at
// v + max_v) and row for u = 0 .. max_u. An approximate weight is within 2^-20 of the exact one
// relatively, or 2^-120 absolutely (weighted_median_pixel.h shows why).
struct approximate_weight_factors {
  std::vector<float> colour_high;
  alignas(64) float colour_low[64];
  alignas(64) float colour_top[64];
  alignas(64) float colour_mid[64];
  std::vector<float> column, row;
};
void make_approximate_weight_factors(double sigma_space, double sigma_color, int dc_max, int max_u,
                                     int max_v, approximate_weight_factors* out);

#endif  // ALGORITHMS_KERNELS_H
