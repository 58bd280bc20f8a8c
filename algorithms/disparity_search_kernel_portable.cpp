// The disparity search kernel for any processor: lanes of L consecutive disparities in plain C++,
// the fallback where neither vector kernel runs.
#define STEREO_ISA portable

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "algorithms/disparity_search_lanes.h"
#include "algorithms/search_kernel.h"

namespace STEREO_ISA {
namespace {

// One pixel of the second image's row, read right to left.
struct partner {
  int r, g, b, grad;
};

// kNeighbours: the search also keeps the window sums beside each pixel's best
// (job.neighbours).
template <int L, bool kNeighbours>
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
      if constexpr (kNeighbours) {
        const int old_d = best_d[j];
        compare(j, d0, lanes, sum, best_sum, best_d, j_hi - j_lo + 1, row_count);
        note_neighbours(*job_.neighbours, static_cast<std::size_t>(o) * w + j, d0, lanes, sum,
                        old_d, best_d[j]);
      } else {
        compare(j, d0, lanes, sum, best_sum, best_d, j_hi - j_lo + 1, row_count);
      }
    }
  }

  // Pixel j's window sums of the block against its best so far.
  void compare(int j, long long d0, int lanes, const double* sum, double* best_sum, int* best_d,
               int column_count, int row_count) {
    const double threshold = reject_threshold(best_sum[j]);
    bool any = false;
    for (int k = 0; k < lanes; ++k) any |= sum[k] <= threshold;
    if (!any) return;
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
      const double count = static_cast<double>(column_count * row_count);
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

  const disparity_search_job& job_;
  double* best_sum_arr_;
  int* best_d_arr_;
  table_ring ring_;
  buffer<partner> reversed_;
};

constexpr int kPortableLanes = 4;

template <bool kNeighbours>
void search_with(const disparity_search_job& job, int d_first, int d_last, double* best_sum_arr,
                 int* best_d_arr) {
  searcher<kPortableLanes, kNeighbours> s(job, best_sum_arr, best_d_arr);
  search_claimed_blocks<kPortableLanes>(
      job, d_first, d_last, best_sum_arr, best_d_arr,
      [&](long long d0, int lanes, const row_gate& gate) { s.block(d0, lanes, gate); });
}

}  // namespace

void disparity_search_kernel(const disparity_search_job& job, int d_first, int d_last,
                             double* best_sum_arr, int* best_d_arr) {
  if (job.neighbours != nullptr) {
    search_with<true>(job, d_first, d_last, best_sum_arr, best_d_arr);
  } else {
    search_with<false>(job, d_first, d_last, best_sum_arr, best_d_arr);
  }
}

}  // namespace STEREO_ISA

void disparity_search_kernel_portable(const disparity_search_job& job, int d_first, int d_last,
                                      double* best_sum_arr, int* best_d_arr) {
  portable::disparity_search_kernel(job, d_first, d_last, best_sum_arr, best_d_arr);
}
