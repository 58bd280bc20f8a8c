// The disparity search over lanes of L consecutive disparities in plain C++ (the portable
// kernel), and the helpers that every kernel file uses; each file compiles them with its own
// instruction set.
#ifndef ALGORITHMS_DISPARITY_SEARCH_LANES_H
#define ALGORITHMS_DISPARITY_SEARCH_LANES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "algorithms/fast.h"
#include "algorithms/search_kernel.h"
#include "algorithms/reject_threshold.h"
#include "util/page_memory.h"

// Everything here is local to the including file: a kernel built for one instruction set must
// never share an out-of-line copy of a helper with a file built for another.
namespace {

long long min_ll(long long a, long long b) { return a < b ? a : b; }
int min_int(int a, int b) { return a < b ? a : b; }
int max_int(int a, int b) { return a > b ? a : b; }

// A zero-filled buffer of n values aligned to 64 bytes, with 64 bytes to spare after the last,
// freed with the owner (page_memory, whose code is compiled for plain x86-64).
template <typename T>
class buffer {
 public:
  explicit buffer(std::size_t n) : memory_(n * sizeof(T) + 64, true) {}
  T* data() const { return static_cast<T*>(memory_.data()); }

 private:
  page_memory memory_;
};

// The frame that every kernel shares: a ring of summed-area table rows, each of row_values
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

// One pixel of the second image's row, read right to left.
struct partner {
  int r, g, b, grad;
};

template <int L>
class searcher {
 public:
  searcher(const disparity_search_job& job, double* best_sum_arr, int* best_d_arr)
      : job_(job),
        best_sum_arr_(best_sum_arr),
        best_d_arr_(best_d_arr),
        ring_(job, static_cast<std::size_t>(job.width) * L),
        reversed_(static_cast<std::size_t>(job.width) + static_cast<std::size_t>(2 * L)) {}

  // Disparities d0 .. d0 + lanes - 1 over the whole image.
  void block(long long d0, int lanes, const row_gate& gate) {
    ring_.sweep(
        [&](int i, double* cur, const double* prev) { table_row(i, d0, cur, prev); },
        [&](int o, const double* hi, const double* lo) { output_row(o, d0, lanes, hi, lo); }, gate);
  }

 private:
  // Row i of the summed-area table of every lane into cur: running sums along the row, plus the
  // row above (prev, null for row 0).
  void table_row(int i, long long d0, double* cur, const double* prev) {
    const int w = job_.width;
    const std::size_t base = static_cast<std::size_t>(i) * w;
    if (i + 1 < job_.height) prefetch_image_rows(job_, i + 1);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = job_.rgb2_arr[base + (w - 1 - x)];
      reversed_.data()[L + x] =
          partner{static_cast<int>(c & 255), static_cast<int>((c >> 8) & 255),
                  static_cast<int>(c >> 16), job_.grad2_arr[base + (w - 1 - x)]};
    }
    double run[L];
    for (int k = 0; k < L; ++k) run[k] = 0.0;
    const double border = job_.border_cost;
    for (int j = 0; j < w; ++j) {
      double cost[L];
      // Lane k compares with column j - d0 - k, at index w - 1 - j + d0 + k of the reversed row.
      const long long x0 = static_cast<long long>(w) - 1 - j + d0;
      if (x0 >= w || x0 + L - 1 < 0) {
        for (int k = 0; k < L; ++k) cost[k] = border;
      } else {
        const std::uint32_t c1 = job_.rgb1_arr[base + j];
        const int r1 = static_cast<int>(c1 & 255), g1 = static_cast<int>((c1 >> 8) & 255),
                  b1 = static_cast<int>(c1 >> 16), grad1 = job_.grad1_arr[base + j];
        const partner* q = reversed_.data() + L + x0;
        for (int k = 0; k < L; ++k) {
          const int s = std::abs(q[k].r - r1) + std::abs(q[k].g - g1) + std::abs(q[k].b - b1);
          const int gd = std::abs(q[k].grad - grad1);
          const bool inside = x0 + k >= 0 && x0 + k <= w - 1;
          cost[k] = inside ? job_.gradient_term_arr[gd] + job_.color_term_arr[s] : border;
        }
      }
      double* t = cur + static_cast<std::size_t>(j) * L;
      if (prev != nullptr) {
        const double* above = prev + static_cast<std::size_t>(j) * L;
        for (int k = 0; k < L; ++k) {
          run[k] += cost[k];
          t[k] = above[k] + run[k];
        }
      } else {
        for (int k = 0; k < L; ++k) {
          run[k] += cost[k];
          t[k] = run[k];
        }
      }
    }
  }

  // Window sums of output row o, compared with the best so far. hi: table row
  // min(o + radius, height - 1); lo: table row o - radius - 1, null above row 0.
  void output_row(int o, long long d0, int lanes, const double* hi, const double* lo) {
    const int w = job_.width;
    const int h = job_.height;
    const int r = job_.radius;
    const int i_lo = max_int(o - r, 0);
    const int i_hi = min_int(o + r, h - 1);
    const int row_count = i_hi - i_lo + 1;
    double* best_sum = best_sum_arr_ + static_cast<std::size_t>(o) * w;
    int* best_d = best_d_arr_ + static_cast<std::size_t>(o) * w;
    for (int j = 0; j < w; ++j) {
      const int j_lo = max_int(j - r, 0);
      const int j_hi = min_int(j + r, w - 1);
      double sum[L];
      // This corner order fixes the rounding.
      const double* a = hi + static_cast<std::size_t>(j_hi) * L;
      for (int k = 0; k < L; ++k) sum[k] = a[k];
      if (lo != nullptr) {
        const double* b = lo + static_cast<std::size_t>(j_hi) * L;
        for (int k = 0; k < L; ++k) sum[k] = sum[k] - b[k];
      }
      if (j_lo >= 1) {
        const double* c = hi + static_cast<std::size_t>(j_lo - 1) * L;
        for (int k = 0; k < L; ++k) sum[k] = sum[k] - c[k];
        if (lo != nullptr) {
          const double* e = lo + static_cast<std::size_t>(j_lo - 1) * L;
          for (int k = 0; k < L; ++k) sum[k] = sum[k] + e[k];
        }
      }
      const double threshold = reject_threshold(best_sum[j]);
      bool any = false;
      for (int k = 0; k < lanes; ++k) any |= sum[k] <= threshold;
      if (!any) continue;
      // Lanes in increasing disparity, on the window sums alone: the cost is a non-decreasing
      // function of the sum, so a sum <= the lowest sum so far wins and one above that sum's
      // reject threshold loses. A sum in between could round to an equal cost: then the
      // divisions decide for the whole pixel. Nothing has won yet while s is +infinity; the bar
      // is then the cost 1e32, which any sum <= 1e31 clears.
      double s = best_sum[j];
      int d = best_d[j];
      bool unclear = false;
      for (int k = 0; k < lanes && !unclear; ++k) {
        if (s == HUGE_VAL ? sum[k] <= 1e31 : sum[k] <= s) {
          s = sum[k];
          d = static_cast<int>(d0 + k);
        } else if (sum[k] <= reject_threshold(s)) {
          unclear = true;
        }
      }
      if (unclear) {
        const double count = static_cast<double>((j_hi - j_lo + 1) * row_count);
        s = best_sum[j];
        double best = s == HUGE_VAL ? 1e32 : (s / count) / job_.full_count;
        d = best_d[j];
        for (int k = 0; k < lanes; ++k) {
          if (!(sum[k] <= threshold)) continue;
          const double cost = (sum[k] / count) / job_.full_count;
          if (cost <= best) {
            best = cost;
            s = sum[k];
            d = static_cast<int>(d0 + k);
          }
        }
      }
      best_sum[j] = s;
      best_d[j] = d;
    }
  }

  const disparity_search_job& job_;
  double* best_sum_arr_;
  int* best_d_arr_;
  table_ring ring_;
  buffer<partner> reversed_;
};

template <int L>
void search(const disparity_search_job& job, int d_first, int d_last, double* best_sum_arr,
            int* best_d_arr) {
  searcher<L> s(job, best_sum_arr, best_d_arr);
  search_claimed_blocks<L>(
      job, d_first, d_last, best_sum_arr, best_d_arr,
      [&](long long d0, int lanes, const row_gate& gate) { s.block(d0, lanes, gate); });
}

}  // namespace

#endif  // ALGORITHMS_DISPARITY_SEARCH_LANES_H
