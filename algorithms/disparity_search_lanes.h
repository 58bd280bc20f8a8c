// What every disparity-search kernel shares: the frame that claims groups of disparities and
// passes the rows of the shared best arrays from group to group, the ring of summed-area table
// rows, and the helpers. A kernel file defines STEREO_ISA (avx512, avx2 or portable) before it
// includes this, and all of it is compiled into that namespace with the file's instruction set,
// so that no copy built for one instruction set can be linked into code built for another; an
// unnamed namespace inside it keeps it local to the file besides. What it calls outside is out of
// line, in code built for plain x86-64 (search_kernel.h).
#ifndef ALGORITHMS_DISPARITY_SEARCH_LANES_H
#define ALGORITHMS_DISPARITY_SEARCH_LANES_H

#ifndef STEREO_ISA
#error "a kernel file defines STEREO_ISA, its instruction set's namespace, before this"
#endif

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "algorithms/reject_threshold.h"
#include "algorithms/search_kernel.h"
#include "util/progress.h"

namespace STEREO_ISA {
namespace {

inline long long min_ll(long long a, long long b) { return a < b ? a : b; }
inline int min_int(int a, int b) { return a < b ? a : b; }
inline int max_int(int a, int b) { return a > b ? a : b; }

// A zero-filled buffer of n values aligned to 64 bytes, with 64 bytes to spare after the last,
// freed with the owner.
template <typename T>
class buffer {
 public:
  explicit buffer(std::size_t n)
      : memory_(new_kernel_scratch(n * sizeof(T) + 64)),
        data_(static_cast<T*>(kernel_scratch_data(memory_))) {}
  ~buffer() { delete_kernel_scratch(memory_); }
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  T* data() const { return data_; }

 private:
  page_memory* memory_;
  T* data_;
};

// After block d0 .. d0 + lanes - 1 has compared pixel p (its best was old_d before, and is
// new_d now; sums: the block's window sums in increasing disparity): what the pixel's best has
// beside it. A new best takes its lower neighbour from this block, or from the block before
// (`last`) when it is the first lane, and its upper one from this block, or from the next block;
// a best of the block before takes its upper neighbour from this block's first lane.
inline void note_neighbours(const search_neighbours& nb, std::size_t p, long long d0, int lanes,
                            const double* sums, int old_d, int new_d) {
  if (new_d != old_d) {
    const int k = static_cast<int>(new_d - d0);
    if (k > 0) {
      nb.below_arr[p] = sums[k - 1];
    } else {
      nb.below_arr[p] = d0 == nb.d_first ? NAN : nb.last_arr[p];
    }
    nb.above_arr[p] = k + 1 < lanes ? sums[k + 1] : NAN;
  } else if (new_d == d0 - 1) {
    nb.above_arr[p] = sums[0];
  }
  nb.last_arr[p] = sums[lanes - 1];
}

// The first disparity of group g of a range that starts at d_first, its first group being
// `first` disparities (every later one kSearchGroup), as search_groups counts them.
inline long long group_first_disparity(long long d_first, long long g, int first) {
  return g == 0 ? d_first : d_first + first + kSearchGroup * (g - 1);
}

// The order of one block's output rows in the shared best arrays. The block enters row o before
// it compares the row's window sums with the best so far, and leaves it afterwards.
struct row_gate {
  const std::atomic<int>* after = nullptr;  // the group before has completed these rows
  std::atomic<int>* completed = nullptr;    // this group's count, raised as each row is left
  // The first block of group 0 marks each row's pixels "nothing won" as it enters the row.
  double* mark_best_sum_arr = nullptr;
  int* mark_best_d_arr = nullptr;
  int width = 0;
  int nothing_won = 0;

  void enter(int o) const {
    if (after != nullptr) wait_for_group_rows(after, o);
    if (mark_best_sum_arr != nullptr) {
      const std::size_t begin = static_cast<std::size_t>(o) * static_cast<std::size_t>(width);
      for (std::size_t p = begin; p < begin + static_cast<std::size_t>(width); ++p) {
        mark_best_sum_arr[p] = HUGE_VAL;
        mark_best_d_arr[p] = nothing_won;
      }
    }
  }
  void leave(int o) const {
    if (completed != nullptr) set_group_rows(completed, o + 1);
  }
  // Lets whoever waits for this group go on: it will complete no more rows (it failed).
  void give_up() const {
    if (completed != nullptr) set_group_rows(completed, INT_MAX);
  }
};

// The frame of every kernel: claims groups from job.next_group until none is left, and calls
// search_block(d0, lanes, gate) for d0 = the first disparity of each block of up to kLanes
// (which divides kSearchGroup) disparities of the group, in increasing order, gate being the
// block's row_gate: the first block of a group waits for the group before, row by row (group 0's
// marks each row "nothing won"), and the last one tells the group after. A worker waits at the
// gate only for a group claimed before its own.
template <int kLanes, class SearchBlock>
void search_claimed_blocks(const disparity_search_job& job, int d_first, int d_last,
                           double* best_sum_arr, int* best_d_arr, SearchBlock search_block) {
  static_assert(kSearchGroup % kLanes == 0);
  const int first = job.first_group;
  for (long long group = job.next_group->fetch_add(1);; group = job.next_group->fetch_add(1)) {
    const long long g0 = group_first_disparity(d_first, group, first);
    if (g0 > d_last) break;
    const long long g_end = min_ll(group_first_disparity(d_first, group + 1, first) - 1,
                                   static_cast<long long>(d_last));
    row_gate gate;
    if (group > 0) gate.after = &job.group_rows[group - 1].rows;
    gate.completed = &job.group_rows[group].rows;
    try {
      for (long long d0 = g0; d0 <= g_end; d0 += kLanes) {
        const int lanes = static_cast<int>(min_ll(g_end - d0 + 1, kLanes));
        // The blocks after the first follow it on this thread; the last tells the next group.
        row_gate block_gate;
        if (d0 == g0) {
          block_gate.after = gate.after;
          if (group == 0) {
            block_gate.mark_best_sum_arr = best_sum_arr;
            block_gate.mark_best_d_arr = best_d_arr;
            block_gate.width = job.width;
            block_gate.nothing_won = d_first - 1;
          }
        }
        if (d0 + kLanes > g_end) block_gate.completed = gate.completed;
        search_block(d0, lanes, block_gate);
        advance_progress(job.progress, lanes);
      }
    } catch (...) {
      gate.give_up();
      throw;
    }
  }
}

// What every kernel sweeps the image with: a ring of summed-area table rows, each of row_values
// doubles, and the order in which one block of disparities sweeps the image. Output row o needs
// table rows o + radius (clamped) and o - radius - 1. The ring keeps every row in between (2
// radius + 2 rows); when those would take more than 16 MB it keeps two, and a second, trailing
// pass recomputes each row o - radius - 1 when it is needed.
class table_ring {
 public:
  table_ring(const disparity_search_job& job, std::size_t row_values)
      : height_(job.height),
        radius_(job.radius),
        rows_(ring_rows(job, row_values)),
        row_values_(row_values),
        ring_(static_cast<std::size_t>(rows_) * row_values),
        trailing_(rows_ == 2 ? 2 * row_values : 0) {}

  // Calls table_row(i, cur, prev) for every table row i into its place in the ring (prev: the
  // row above, null for row 0), and output_row(o, hi, lo) for every output row o as soon as its
  // table rows are there (hi: table row min(o + radius, height - 1); lo: table row
  // o - radius - 1, null above row 0), entering and leaving each output row through gate.
  template <class TableRow, class OutputRow>
  void sweep(TableRow table_row, OutputRow output_row, const row_gate& gate) {
    const int h = height_;
    const int r = radius_;
    int trailing = -1;
    auto output = [&](int o) {
      const int above = o - r - 1;
      const double* lo = nullptr;
      if (above >= 0) {
        if (rows_ > 2) {
          lo = ring_row(above);
        } else {
          while (trailing < above) {
            ++trailing;
            table_row(trailing, trailing_row(trailing),
                      trailing > 0 ? trailing_row(trailing - 1) : nullptr);
          }
          lo = trailing_row(above);
        }
      }
      gate.enter(o);
      output_row(o, ring_row(min_int(o + r, h - 1)), lo);
      gate.leave(o);
    };
    for (int i = 0; i < h; ++i) {
      table_row(i, ring_row(i), i > 0 ? ring_row(i - 1) : nullptr);
      if (i < h - 1) {
        if (i - r >= 0) output(i - r);
      } else {
        for (int o = max_int(0, i - r); o < h; ++o) output(o);
      }
    }
  }

 private:
  static int ring_rows(const disparity_search_job& job, std::size_t row_values) {
    const long long rows = min_ll(2LL * job.radius + 2, job.height);
    const long long bytes =
        rows * static_cast<long long>(row_values) * static_cast<long long>(sizeof(double));
    return static_cast<int>(rows > 2 && bytes > (16LL << 20) ? 2 : rows);
  }

  double* ring_row(int i) const {
    return ring_.data() + static_cast<std::size_t>(i % rows_) * row_values_;
  }
  double* trailing_row(int i) const {
    return trailing_.data() + static_cast<std::size_t>(i % 2) * row_values_;
  }

  int height_, radius_, rows_;
  std::size_t row_values_;
  buffer<double> ring_;
  buffer<double> trailing_;
};

// Asks for the cache lines of row i of both images. The kernels read each row once per block of
// disparities, too far apart for the caches to keep it, and the processor's own prefetching
// leaves most of those loads waiting on memory; asked for a row ahead, they are not.
inline void prefetch_image_rows(const disparity_search_job& job, int i) {
  const std::size_t base = static_cast<std::size_t>(i) * job.width;
  auto lines = [](const void* begin, std::size_t bytes) {
    const char* p = static_cast<const char*>(begin);
    for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b, 0, 3);
  };
  const std::size_t w = static_cast<std::size_t>(job.width);
  lines(job.rgb1_arr + base, w * sizeof(std::uint32_t));
  lines(job.rgb2_arr + base, w * sizeof(std::uint32_t));
  lines(job.grad1_arr + base, w * sizeof(std::int16_t));
  lines(job.grad2_arr + base, w * sizeof(std::int16_t));
}

}  // namespace
}  // namespace STEREO_ISA

#endif  // ALGORITHMS_DISPARITY_SEARCH_LANES_H
