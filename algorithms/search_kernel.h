// The disparity search's kernels: the job every kernel reads, the groups of disparities that the
// workers of one map claim, and the kernels themselves, one per instruction set. Only the search
// (disparity_search.h) and its tests use it. The kernels include it too, built for their own
// instruction sets, so it holds only declarations and plain structs; their shared code is in
// disparity_search_lanes.h, compiled into each kernel's own namespace.
#ifndef ALGORITHMS_SEARCH_KERNEL_H
#define ALGORITHMS_SEARCH_KERNEL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

class page_memory;
class progress_meter;

// How far one group of disparities has got in the shared best arrays: the rows that all its
// blocks have completed.
struct alignas(64) group_progress {
  std::atomic<int> rows{0};
};

// The window sums of the disparities beside each pixel's best, for sub-pixel refinement: per
// pixel, below holds the sum at best - 1 and above the sum at best + 1, NaN where that disparity
// is outside d_first..d_last. `last` is the kernels' own: the sum of each pixel's last disparity
// of the block before, which the next block needs when its first lane wins.
struct search_neighbours {
  double* below_arr;
  double* above_arr;
  double* last_arr;
  long long d_first;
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
  // The workers share the range in groups (see search_groups): each worker claims the next
  // group from this counter when it is ready for one, so a faster worker takes more of them. A
  // worker's groups come in increasing order.
  std::atomic<long long>* next_group;
  int first_group;  // disparities of group 0: kSearchGroup, or kFirstGroup (see there)
  // The workers share one pair of best arrays, and entry g counts the rows of them that every
  // block of group g has completed: the first block of group g takes up row o only once group
  // g - 1 has completed it, so each pixel still sees its disparities in increasing order (one
  // entry per group; see row_gate in disparity_search_lanes.h).
  group_progress* group_rows;
  // Null, or where the window sums beside each pixel's best go (see search_neighbours).
  search_neighbours* neighbours = nullptr;
};

constexpr int kSearchGroup = 16;
// Where several workers search one map, its first group is smaller: nothing has won yet
// anywhere, so each of its lanes is compared at every pixel, which makes it the slowest group per
// disparity, and the groups after it follow it down the image (see row_gate). With one or two
// workers the extra pass over the image costs more than it saves.
constexpr int kFirstGroup = 4;
static_assert(kFirstGroup <= kSearchGroup);

// The number of groups of a range of `range` disparities, the first being `first` disparities
// (every later one kSearchGroup); group g > 0 starts at d_first + first + kSearchGroup (g - 1).
long long search_groups(long long range, int first);

// The row counts of group_progress, for the kernels' row gate (disparity_search_lanes.h): out of
// line, so that no copy of the standard library's waiting code is built for a wider instruction
// set. Waits until *rows is above o; sets *rows to count and wakes whoever waits for it.
void wait_for_group_rows(const std::atomic<int>* rows, int o);
void set_group_rows(std::atomic<int>* rows, int count);

// Zeroed memory of at least `bytes` bytes for a kernel's buffers, aligned to 64 bytes (from
// page_memory), and its release; out of line for the same reason. Throws std::bad_alloc.
page_memory* new_kernel_scratch(std::size_t bytes);
void delete_kernel_scratch(page_memory* memory) noexcept;
void* kernel_scratch_data(const page_memory* memory) noexcept;

// Searches the groups of d_first..d_last (inclusive) that this worker claims from job.next_group,
// until none is left, over the whole image, in the shared best arrays. Per pixel they end with
// the unscaled window sum of the winning disparity in best_sum_arr (+infinity when none won) and
// that disparity in best_d_arr (d_first - 1 when none won); a disparity wins when its aggregated
// cost (window sum / pixel count / full_count) is <= 1e32 and <= every earlier winner's. The
// AVX2 and AVX-512 ones are one kernel (disparity_search_kernel.inl), each built in a namespace of
// its own; the portable one runs on any processor.
void disparity_search_kernel_portable(const disparity_search_job& job, int d_first, int d_last,
                                      double* best_sum_arr, int* best_d_arr);
void disparity_search_kernel_avx2(const disparity_search_job& job, int d_first, int d_last,
                                  double* best_sum_arr, int* best_d_arr);
void disparity_search_kernel_avx512(const disparity_search_job& job, int d_first, int d_last,
                                    double* best_sum_arr, int* best_d_arr);
// The same where job.neighbours is set, each also keeping the window sums beside every best (the
// portable one does both).
void disparity_search_kernel_neighbours_avx2(const disparity_search_job& job, int d_first,
                                             int d_last, double* best_sum_arr, int* best_d_arr);
void disparity_search_kernel_neighbours_avx512(const disparity_search_job& job, int d_first,
                                               int d_last, double* best_sum_arr, int* best_d_arr);

#endif  // ALGORITHMS_SEARCH_KERNEL_H
