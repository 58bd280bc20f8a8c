// The vector disparity-search kernel, once for every instruction set: one vector holds
// T::kLanes consecutive disparities of a pixel, and each pass over the image searches up to
// T::kVectors vectors (kSearchGroup disparities), so that the rows of both images are prepared,
// and the best of each pixel read, once per group. A kernel file defines STEREO_ISA and, in that
// namespace, its vector operations `vector_ops` (see disparity_search_kernel_avx2.cpp), then
// includes this: everything here is compiled into that namespace with that file's options, and
// all but the kernel's entry is local to the file.
// Every lane performs the portable kernel's scalar operations in the same order.
#ifndef ALGORITHMS_DISPARITY_SEARCH_KERNEL_INL
#define ALGORITHMS_DISPARITY_SEARCH_KERNEL_INL

#ifndef STEREO_ISA
#error "a kernel file defines STEREO_ISA, its instruction set's namespace, before this"
#endif

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "algorithms/disparity_search_lanes.h"
#include "algorithms/reject_threshold.h"
#include "algorithms/search_kernel.h"

namespace STEREO_ISA {
namespace {

// What the cost of one vector of lanes needs, held in registers: the loops below store through
// vector pointers, which may alias anything, so nothing the loop reads may live in memory it can
// write.
template <class T>
struct cost_constants {
  using vec = typename T::vec;
  vec one_third;       // 1.0 / 3.0
  vec one_third_rest;  // (1 - 3 (1.0 / 3.0)) / 3
  vec max_cost_color;
  vec one_minus_alpha;
  vec max_cost_gradient;
  vec alpha;
  const double* color_term;  // 766 entries, read when kFormula is false
};

// min(max_cost_color, s / 3.0) * (1 - alpha) of colour sums s = 0 .. 765 without a division:
// 1/3 is split into its double c and the rest c' = (1 - 3 c) / 3, so that s c + s c' is s / 3
// within far less than an ulp; one fused operation rounds it once, and s / 3 of an integer is
// never close to half an ulp. The searcher checks every s against the table and reads the table
// instead (kFormula false) if one differs.
template <class T, bool kFormula>
inline typename T::vec color_term_of(const cost_constants<T>& k, typename T::ivec s) {
  if (!kFormula) return T::gather(k.color_term, s);
  const typename T::vec sum = T::to_double(s);
  const typename T::vec third = T::fmadd(sum, k.one_third, T::mul(sum, k.one_third_rest));
  // The minimum takes the mean only when it is the smaller, as the table's std::min does.
  return T::mul(T::min(third, k.max_cost_color), k.one_minus_alpha);
}

// The matching cost of one vector of lanes: the first image's pixel (rgb1, grad1, widened)
// against the second image's partners (c2, g2).
template <class T, bool kFormula>
inline typename T::vec cost_of(const cost_constants<T>& k, typename T::ivec c2, typename T::vec g2,
                               long long rgb1, double grad1) {
  // |dR| + |dG| + |dB| in each 64-bit lane: the other five bytes are 0 on both sides.
  const typename T::vec color = color_term_of<T, kFormula>(k, T::byte_distances(c2, rgb1));
  // |g2 - g1| is exact (multiples of 0.5); min(max_cost_gradient, |difference|) * alpha, as
  // the table holds it: the minimum takes the difference only when it is the smaller.
  const typename T::vec difference = T::abs(T::sub(g2, T::set1(grad1)));
  const typename T::vec gradient = T::mul(T::min(difference, k.max_cost_gradient), k.alpha);
  return T::add(gradient, color);
}

// Columns j_begin .. j_end of a table row where every partner of the V vectors is inside the
// image: the running sums along the row, plus the row above when kPrev. Vector v of column j is
// cur[V j + v]; its partners start at x0 + kLanes v.
template <class T, bool kFormula, bool kPrev, int V>
void bulk_columns(const cost_constants<T> k, const long long* rgb1, const double* grad1,
                  const long long* rgb2, const double* grad2, long long x_first, int j_begin,
                  int j_end, typename T::vec* run, typename T::vec* cur,
                  const typename T::vec* prev) {
  typename T::vec r[V];
  for (int v = 0; v < V; ++v) r[v] = run[v];
  for (int j = j_begin; j <= j_end; ++j) {
    const long long x0 = x_first - j;
    for (int v = 0; v < V; ++v) {
      const long long xv = x0 + T::kLanes * v;
      r[v] = T::add(r[v], cost_of<T, kFormula>(k, T::load_ints(rgb2 + xv), T::load(grad2 + xv),
                                               rgb1[j], grad1[j]));
      cur[V * j + v] = kPrev ? T::add(prev[V * j + v], r[v]) : r[v];
    }
  }
  for (int v = 0; v < V; ++v) run[v] = r[v];
}

// kNeighbours: the search also keeps the window sums beside each pixel's best
// (job.neighbours).
template <class T, bool kNeighbours>
class vector_searcher {
  using vec = typename T::vec;
  using ivec = typename T::ivec;
  using mask = typename T::mask;
  static constexpr int kLanes = T::kLanes;
  static constexpr int kVectors = T::kVectors;
  static_assert(kSearchGroup % (kLanes * kVectors) == 0);

 public:
  vector_searcher(const disparity_search_job& job, double* best_sum_arr, int* best_d_arr)
      : job_(job),
        best_sum_arr_(best_sum_arr),
        best_d_arr_(best_d_arr),
        ring_(job, static_cast<std::size_t>(job.width) * kLanes * kVectors),
        reversed_rgb_(static_cast<std::size_t>(job.width) + 2 * kLanes),
        reversed_grad_(static_cast<std::size_t>(job.width) + 2 * kLanes),
        wide_rgb1_(static_cast<std::size_t>(job.width) + kLanes),
        wide_grad1_(static_cast<std::size_t>(job.width) + kLanes),
        thresholds_(static_cast<std::size_t>(job.width) + kLanes),
        constants_{T::set1(1.0 / 3.0),
                   T::set1(std::fma(-3.0, 1.0 / 3.0, 1.0) / 3.0),
                   T::set1(job.max_cost_color),
                   T::set1(job.one_minus_alpha),
                   T::set1(job.max_cost_gradient),
                   T::set1(job.alpha),
                   job.color_term_arr},
        color_formula_(color_formula_matches_table()) {}

  bool color_formula_matches_table() const {
    for (int s0 = 0; s0 <= 765; s0 += kLanes) {
      alignas(sizeof(vec)) double got[kLanes];
      T::store_aligned(got, color_term_of<T, true>(constants_, T::consecutive(s0)));
      for (int k = 0; k < kLanes && s0 + k <= 765; ++k) {
        if (std::memcmp(&got[k], &job_.color_term_arr[s0 + k], sizeof(double)) != 0) return false;
      }
    }
    return true;
  }

  // Disparities d0 .. d0 + lanes - 1 (at most kSearchGroup) over the whole image, in one pass of
  // as few vectors as hold them.
  void block(long long d0, int lanes, const row_gate& gate) {
    block_of<1>((lanes + kLanes - 1) / kLanes, d0, lanes, gate);
  }

 private:
  template <int V>
  void block_of(int vectors, long long d0, int lanes, const row_gate& gate) {
    if constexpr (V < kVectors) {
      if (vectors > V) {
        block_of<V + 1>(vectors, d0, lanes, gate);
        return;
      }
    }
    pass<V>(d0, lanes, gate);
  }

  // One pass of V vectors: disparities d0 .. d0 + lanes - 1, lanes <= kLanes V. A table row holds
  // the V vectors of column j at V j .. V j + V - 1.
  template <int V>
  void pass(long long d0, int lanes, const row_gate& gate) {
    ring_.sweep(
        [&](int i, double* cur, const double* prev) {
          table_row<V>(i, d0, reinterpret_cast<vec*>(cur), reinterpret_cast<const vec*>(prev));
        },
        [&](int o, const double* hi, const double* lo) {
          output_row<V>(o, d0, lanes, reinterpret_cast<const vec*>(hi),
                        reinterpret_cast<const vec*>(lo));
        },
        gate);
  }

  // Row i of the summed-area table of the V vectors (disparities d0 .. d0 + kLanes V - 1) into
  // cur: running sums along the row, plus the row above (prev, null for row 0).
  template <int V>
  void table_row(int i, long long d0, vec* cur, const vec* prev) {
    const int w = job_.width;
    const std::size_t base = static_cast<std::size_t>(i) * w;
    // The second image's row right to left, so that lane k (column j - d0 - k) reads upwards.
    long long* rgb2 = reversed_rgb_.data() + kLanes;
    double* grad2 = reversed_grad_.data() + kLanes;
    const std::uint32_t* rgb2_row = job_.rgb2_arr + base;
    const std::int16_t* grad2_row = job_.grad2_arr + base;
    // The next row of both images, a whole row ahead of its use.
    if (i + 1 < job_.height) prefetch_image_rows(job_, i + 1);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes) {
      // Columns w - kLanes - x .. w - 1 - x, widened to 64 bits and stored in reverse.
      const ivec c = T::widen_colors(rgb2_row + (w - kLanes - x));
      // The gradients as doubles: half the stored value, exactly.
      const vec g = T::mul(T::widen_gradients(grad2_row + (w - kLanes - x)), T::set1(0.5));
      T::store_ints(rgb2 + x, T::reverse(c));
      T::store(grad2 + x, T::reverse(g));
    }
    for (; x < w; ++x) {
      rgb2[x] = rgb2_row[w - 1 - x];
      grad2[x] = static_cast<double>(grad2_row[w - 1 - x]) * 0.5;
    }
    long long* rgb1 = wide_rgb1_.data();
    double* grad1 = wide_grad1_.data();
    const std::uint32_t* rgb1_row = job_.rgb1_arr + base;
    const std::int16_t* grad1_row = job_.grad1_arr + base;
    for (x = 0; x + kLanes <= w; x += kLanes) {
      T::store_ints(rgb1 + x, T::widen_colors(rgb1_row + x));
      T::store(grad1 + x, T::mul(T::widen_gradients(grad1_row + x), T::set1(0.5)));
    }
    for (; x < w; ++x) {
      rgb1[x] = rgb1_row[x];
      grad1[x] = static_cast<double>(grad1_row[x]) * 0.5;
    }
    const cost_constants<T> k = constants_;
    const vec border = T::set1(job_.border_cost);
    vec run[V];
    for (int v = 0; v < V; ++v) run[v] = T::zero();

    // The matching cost of the lanes at column j, whose first partner is at x0.
    auto cost_at = [&](int j, long long x0) {
      const ivec c2 = T::load_ints(rgb2 + x0);
      const vec g2 = T::load(grad2 + x0);
      return color_formula_ ? cost_of<T, true>(k, c2, g2, rgb1[j], grad1[j])
                            : cost_of<T, false>(k, c2, g2, rgb1[j], grad1[j]);
    };
    auto store = [&](int j, int v, vec cost) {
      run[v] = T::add(run[v], cost);
      cur[V * j + v] = prev != nullptr ? T::add(prev[V * j + v], run[v]) : run[v];
    };

    // Lane k of vector v compares column j with column j - d0 - kLanes v - k, at
    // x0 + kLanes v + k = w - 1 - j + d0 + kLanes v + k of the reversed row: all lanes of the
    // vector inside for x0 + kLanes v in [0, w - kLanes], none for x0 + kLanes v >= w or
    // <= -kLanes.
    const long long x_first = static_cast<long long>(w) - 1 + d0;  // x0 at j = 0
    // Columns j with x0 = x_first - j: every vector inside when
    // x_first - (w - kLanes V) <= j <= x_first.
    const long long full_lo = x_first - (w - kLanes * V), full_hi = x_first;
    for (int j = 0; j < w; ++j) {
      const long long x0 = x_first - j;
      if (j >= full_lo && j <= full_hi) {
        // The bulk of the row: every partner inside.
        const int end = static_cast<int>(min_ll(full_hi, w - 1));
        if (color_formula_) {
          if (prev != nullptr) {
            bulk_columns<T, true, true, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
                                           prev);
          } else {
            bulk_columns<T, true, false, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
                                            prev);
          }
        } else {
          if (prev != nullptr) {
            bulk_columns<T, false, true, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
                                            prev);
          } else {
            bulk_columns<T, false, false, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
                                             prev);
          }
        }
        j = end;
        continue;
      }
      for (int v = 0; v < V; ++v) {
        const long long xv = x0 + kLanes * v;
        if (xv >= w || xv + kLanes - 1 < 0) {
          store(j, v, border);
        } else {
          store(j, v, T::blend(T::inside(xv, w), border, cost_at(j, xv)));
        }
      }
    }
  }

  // hi: table row min(o + radius, height - 1); lo: table row o - radius - 1, null above row 0.
  template <int V>
  void output_row(int o, long long d0, int lanes, const vec* hi, const vec* lo) {
    if (lo != nullptr) {
      output_row_with<true, V>(o, d0, lanes, hi, lo);
    } else {
      output_row_with<false, V>(o, d0, lanes, hi, lo);
    }
  }

  // Window sums of output row o, compared with the best so far; kTop when the window leaves
  // rows above it. The vectors of a pixel are compared in increasing disparity.
  template <bool kTop, int V>
  void output_row_with(int o, long long d0, int lanes, const vec* hi, const vec* lo) {
    const int w = job_.width;
    const int h = job_.height;
    const int r = job_.radius;
    const int i_lo = max_int(o - r, 0);
    const int i_hi = min_int(o + r, h - 1);
    const int row_count = i_hi - i_lo + 1;
    double* best_sum = best_sum_arr_ + static_cast<std::size_t>(o) * w;
    int* best_d = best_d_arr_ + static_cast<std::size_t>(o) * w;
    // The lanes of vector v that are searched.
    mask active[V];
    for (int v = 0; v < V; ++v) {
      const int in_vector = min_int(lanes - kLanes * v, kLanes);
      active[v] = static_cast<mask>((1u << in_vector) - 1u);
    }
    const double full_count = job_.full_count;
    // The window sum of vector v of column j; kLeft when the window leaves columns to its left.
    auto window_sum = [&](auto left, int j, int v) {
      constexpr bool kLeft = decltype(left)::value;
      const int j_hi = min_int(j + r, w - 1);
      // This corner order fixes the rounding.
      vec sum = hi[V * j_hi + v];
      if (kTop) sum = T::sub(sum, lo[V * j_hi + v]);
      if (kLeft) {
        sum = T::sub(sum, hi[V * (j - r - 1) + v]);
        if (kTop) sum = T::add(sum, lo[V * (j - r - 1) + v]);
      }
      return sum;
    };
    // The exact comparison: the costs of all lanes at once, then the lanes that can win one by
    // one in increasing disparity, each winning when its cost is <= the best so far.
    auto divide_and_compare = [&](int j, long long d0, vec sum, mask maybe) {
      const int j_lo = max_int(j - r, 0);
      const int j_hi = min_int(j + r, w - 1);
      const double count = static_cast<double>((j_hi - j_lo + 1) * row_count);
      const double s = best_sum[j];
      const double best = s == HUGE_VAL ? 1e32 : (s / count) / full_count;
      const vec cost = T::div(T::div(sum, T::set1(count)), T::set1(full_count));
      // Only a lane whose cost is <= the best so far can win.
      const mask wins = T::le(maybe, cost, T::set1(best));
      if (wins == 0) return;
      alignas(sizeof(vec)) double lane_sum[kLanes];
      alignas(sizeof(vec)) double lane_cost[kLanes];
      T::store_aligned(lane_sum, sum);
      T::store_aligned(lane_cost, cost);
      double lowest = best;
      int k = 0;
      for (unsigned m = wins; m != 0; m &= m - 1) {
        const int lane = __builtin_ctz(m);
        if (lane_cost[lane] <= lowest) {
          lowest = lane_cost[lane];
          k = lane;
        }
      }
      best_sum[j] = lane_sum[k];
      best_d[j] = static_cast<int>(d0 + k);
    };
    // The same decision on the window sums alone. The cost is a non-decreasing function of the
    // sum, so a lane whose sum is <= the lowest sum before it (the best so far included) wins,
    // and one whose sum is above that lowest sum's reject threshold loses. Only a sum in
    // between, which could round to an equal cost, needs the divisions.
    const vec infinity = T::set1(HUGE_VAL);
    auto compare = [&](int j, long long d0, vec sum, mask maybe) {
      const double s = best_sum[j];
      // Nothing has won yet: the bar is the cost 1e32. A sum <= 1e31 divides to less (the count
      // and full_count are at least 1), so it clears the bar like a sum below an earlier winner;
      // a larger one needs the divisions.
      if (s == HUGE_VAL && T::gt(maybe, sum, T::set1(1e31)) != 0) {
        divide_and_compare(j, d0, sum, maybe);
        return;
      }
      // Lowest sum of the lanes before each lane: the prefix minimum, one lane up.
      const vec lowest = T::prefix_min(T::blend(maybe, infinity, sum));
      const vec before = T::min(T::set1(s), T::shift_up(lowest));
      const vec threshold = reject_threshold_of<T>(before);
      const mask wins = T::le(maybe, sum, before);
      const mask unclear = T::above_and_at_most(maybe, sum, before, threshold);
      if (unclear != 0) {
        divide_and_compare(j, d0, sum, maybe);
        return;
      }
      if (wins == 0) return;
      // The last lane that wins is the winner.
      const int k = 31 - __builtin_clz(static_cast<unsigned>(wins));
      alignas(sizeof(vec)) double lane_sum[kLanes];
      T::store_aligned(lane_sum, sum);
      best_sum[j] = lane_sum[k];
      best_d[j] = static_cast<int>(d0 + k);
    };
    // The reject thresholds of the whole row, kLanes pixels at a time, each lane with the
    // scalar operations of reject_threshold. A pixel's best sum changes only at its own column.
    double* thresholds = thresholds_.data();
    {
      int j = 0;
      // The next row's best sums and disparities are asked for as this row's are read.
      const double* next_sum = o + 1 < h ? best_sum + w : best_sum;
      const int* next_d = o + 1 < h ? best_d + w : best_d;
      for (; j + kLanes <= w; j += kLanes) {
        _mm_prefetch(reinterpret_cast<const char*>(next_sum + j), _MM_HINT_T0);
        if constexpr (T::kPrefetchDisparitiesEvery == kLanes) {
          _mm_prefetch(reinterpret_cast<const char*>(next_d + j), _MM_HINT_T0);
        } else {
          // Once per cache line of disparities: every kPrefetchDisparitiesEvery columns.
          static_assert(T::kPrefetchDisparitiesEvery % kLanes == 0 &&
                        (T::kPrefetchDisparitiesEvery & (T::kPrefetchDisparitiesEvery - 1)) == 0);
          if ((j & (T::kPrefetchDisparitiesEvery - 1)) == 0) {
            _mm_prefetch(reinterpret_cast<const char*>(next_d + j), _MM_HINT_T0);
          }
        }
        T::store(thresholds + j, reject_threshold_of<T>(T::load(best_sum + j)));
      }
      for (; j < w; ++j) thresholds[j] = reject_threshold(best_sum[j]);
    }
    // A vector's lanes that may win are those at or below the threshold of the best before the
    // row; a later vector of the pixel compares with what an earlier one left.
    auto columns = [&](auto left, int j_begin, int j_end) {
      for (int j = j_begin; j < j_end; ++j) {
        const vec threshold = T::set1(thresholds[j]);
        vec sum[V];
        mask maybe[V];
        mask any = 0;
        for (int v = 0; v < V; ++v) {
          sum[v] = window_sum(left, j, v);
          maybe[v] = T::le(active[v], sum[v], threshold);
          any |= maybe[v];
        }
        if constexpr (kNeighbours) {
          // Every pixel notes its sums, whether or not a lane may win; all of them only when
          // its best has changed (see note_neighbours).
          const search_neighbours& nb = *job_.neighbours;
          const std::size_t p = static_cast<std::size_t>(o) * w + j;
          const int old_d = best_d[j];
          if (any != 0) {
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
              if (maybe[v] != 0) compare(j, d0 + kLanes * v, sum[v], maybe[v]);
            }
            if (best_d[j] != old_d) {
              alignas(sizeof(vec)) double sums[kLanes * V];
              for (int v = 0; v < V; ++v) T::store_aligned(sums + kLanes * v, sum[v]);
              note_neighbours(nb, p, d0, lanes, sums, old_d, best_d[j]);
              continue;
            }
          }
          alignas(sizeof(vec)) double edge[kLanes];
          if (old_d == d0 - 1) {
            T::store_aligned(edge, sum[0]);
            nb.above_arr[p] = edge[0];
          }
          T::store_aligned(edge, sum[(lanes - 1) / kLanes]);
          nb.last_arr[p] = edge[(lanes - 1) % kLanes];
        } else {
          if (any == 0) continue;
            // Unrolled, the loop keeps no counters for the vectors (a few per cent of the search).
#pragma GCC unroll 4
          for (int v = 0; v < V; ++v) {
            if (maybe[v] != 0) compare(j, d0 + kLanes * v, sum[v], maybe[v]);
          }
        }
      }
    };
    const int split = min_int(r + 1, w);
    columns(std::false_type{}, 0, split);
    columns(std::true_type{}, split, w);
  }

  const disparity_search_job& job_;
  double* best_sum_arr_;
  int* best_d_arr_;
  table_ring ring_;
  buffer<long long> reversed_rgb_;
  buffer<double> reversed_grad_;
  // Row i of the first image widened the same way, so that each pixel is one broadcast load.
  buffer<long long> wide_rgb1_;
  buffer<double> wide_grad1_;
  // reject_threshold of the best sum of each pixel of the output row.
  buffer<double> thresholds_;
  cost_constants<T> constants_;
  bool color_formula_;
};

}  // namespace

#ifdef STEREO_KERNEL_NEIGHBOURS
// The kernel of this instruction set that also keeps the window sums beside each best
// (job.neighbours). A file of its own builds it, so that the plain kernel's code stays as it is.
void disparity_search_kernel_neighbours(const disparity_search_job& job, int d_first, int d_last,
                                        double* best_sum_arr, int* best_d_arr) {
  vector_searcher<vector_ops, true> s(job, best_sum_arr, best_d_arr);
  search_claimed_blocks<vector_ops::kLanes * vector_ops::kVectors>(
      job, d_first, d_last, best_sum_arr, best_d_arr,
      [&](long long d0, int lanes, const row_gate& gate) { s.block(d0, lanes, gate); });
}
#else
// The kernel of this instruction set (see disparity_search_kernel_avx2 in search_kernel.h).
void disparity_search_kernel(const disparity_search_job& job, int d_first, int d_last,
                             double* best_sum_arr, int* best_d_arr) {
  vector_searcher<vector_ops, false> s(job, best_sum_arr, best_d_arr);
  search_claimed_blocks<vector_ops::kLanes * vector_ops::kVectors>(
      job, d_first, d_last, best_sum_arr, best_d_arr,
      [&](long long d0, int lanes, const row_gate& gate) { s.block(d0, lanes, gate); });
}

#endif

}  // namespace STEREO_ISA

#endif  // ALGORITHMS_DISPARITY_SEARCH_KERNEL_INL
