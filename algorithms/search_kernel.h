// The disparity search's kernels: the job every kernel reads, the order of the groups of
// disparities that workers sharing one map's best arrays follow, and the kernels themselves, one
// per instruction set. Only the search (disparity_search.h) and its tests use it.
#ifndef ALGORITHMS_SEARCH_KERNEL_H
#define ALGORITHMS_SEARCH_KERNEL_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "algorithms/fast.h"
#include "util/progress.h"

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

#endif  // ALGORITHMS_SEARCH_KERNEL_H
