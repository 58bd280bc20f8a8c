// The disparity search kernel for AVX-512: one vector holds 8 consecutive disparities of a pixel,
// and each pass over the image searches two vectors (16 disparities), so that the rows of both
// images are prepared, and the best of each pixel read, once per 16 disparities.
// Only this file is built with the AVX-512 options.
// GCC 12's intrinsics pass an undefined vector through the unmasked forms, which
// -Wmaybe-uninitialized reports as a use of an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "algorithms/disparity_search_lanes.h"
#include "algorithms/fast.h"
#include "algorithms/search_kernel.h"

namespace {

constexpr int kLanes = 8;
// Vectors of one pass at most; a pass of up to 8 disparities uses one.
constexpr int kVectors = 2;
static_assert(kSearchGroup % (kLanes * kVectors) == 0);

// What the cost of 8 lanes needs, held in registers: the loops below store through __m512d
// pointers, which may alias anything, so nothing the loop reads may live in memory it can write.
struct cost_constants {
  __m512d one_third;       // 1.0 / 3.0
  __m512d one_third_rest;  // (1 - 3 (1.0 / 3.0)) / 3
  __m512d max_cost_color;
  __m512d one_minus_alpha;
  __m512d max_cost_gradient;
  __m512d alpha;
  const double* color_term;  // 766 entries, read when kFormula is false
};

// min(max_cost_color, s / 3.0) * (1 - alpha) of colour sums s = 0 .. 765 without a division:
// 1/3 is split into its double c and the rest c' = (1 - 3 c) / 3, so that s c + s c' is s / 3
// within far less than an ulp; one fused operation rounds it once, and s / 3 of an integer is
// never close to half an ulp. The searcher checks every s against the table and reads the table
// instead (kFormula false) if one differs.
template <bool kFormula>
inline __m512d color_term_of(const cost_constants& k, __m512i s) {
  if (!kFormula) return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, s, k.color_term, 8);
  const __m512d sum = _mm512_cvtepi64_pd(s);
  const __m512d third = _mm512_fmadd_pd(sum, k.one_third, _mm512_mul_pd(sum, k.one_third_rest));
  // The minimum takes the mean only when it is the smaller, as the table's std::min does.
  return _mm512_mul_pd(_mm512_min_pd(third, k.max_cost_color), k.one_minus_alpha);
}

// The matching cost of 8 lanes: the first image's pixel (rgb1, grad1, widened) against the
// second image's 8 partners (c2, g2).
template <bool kFormula>
inline __m512d cost_of(const cost_constants& k, __m512i c2, __m512d g2, long long rgb1,
                       double grad1) {
  // |dR| + |dG| + |dB| in each 64-bit lane: the other five bytes are 0 on both sides.
  const __m512d color = color_term_of<kFormula>(k, _mm512_sad_epu8(c2, _mm512_set1_epi64(rgb1)));
  // |g2 - g1| is exact (multiples of 0.5); min(max_cost_gradient, |difference|) * alpha, as
  // the table holds it: the minimum takes the difference only when it is the smaller.
  const __m512d difference = _mm512_abs_pd(_mm512_sub_pd(g2, _mm512_set1_pd(grad1)));
  const __m512d gradient = _mm512_mul_pd(_mm512_min_pd(difference, k.max_cost_gradient), k.alpha);
  return _mm512_add_pd(gradient, color);
}

// Columns j_begin .. j_end of a table row where every partner of the V vectors is inside the
// image: the running sums along the row, plus the row above when kPrev. Vector v of column j is
// cur[V j + v]; its partners start at x0 + 8 v.
template <bool kFormula, bool kPrev, int V>
void bulk_columns(const cost_constants k, const long long* rgb1, const double* grad1,
                  const long long* rgb2, const double* grad2, long long x_first, int j_begin,
                  int j_end, __m512d* run, __m512d* cur, const __m512d* prev) {
  __m512d r0 = run[0];
  __m512d r1 = V > 1 ? run[1] : r0;
  for (int j = j_begin; j <= j_end; ++j) {
    const long long x0 = x_first - j;
    r0 = _mm512_add_pd(r0, cost_of<kFormula>(k, _mm512_loadu_si512(rgb2 + x0),
                                             _mm512_loadu_pd(grad2 + x0), rgb1[j], grad1[j]));
    cur[V * j] = kPrev ? _mm512_add_pd(prev[V * j], r0) : r0;
    if (V > 1) {
      r1 = _mm512_add_pd(
          r1, cost_of<kFormula>(k, _mm512_loadu_si512(rgb2 + x0 + kLanes),
                                _mm512_loadu_pd(grad2 + x0 + kLanes), rgb1[j], grad1[j]));
      cur[V * j + 1] = kPrev ? _mm512_add_pd(prev[V * j + 1], r1) : r1;
    }
  }
  run[0] = r0;
  if (V > 1) run[1] = r1;
}

class searcher512 {
 public:
  searcher512(const disparity_search_job& job, double* best_sum_arr, int* best_d_arr)
      : job_(job),
        best_sum_arr_(best_sum_arr),
        best_d_arr_(best_d_arr),
        ring_(job, static_cast<std::size_t>(job.width) * kLanes * kVectors),
        reversed_rgb_(static_cast<std::size_t>(job.width) + 2 * kLanes),
        reversed_grad_(static_cast<std::size_t>(job.width) + 2 * kLanes),
        wide_rgb1_(static_cast<std::size_t>(job.width) + kLanes),
        wide_grad1_(static_cast<std::size_t>(job.width) + kLanes),
        thresholds_(static_cast<std::size_t>(job.width) + kLanes),
        constants_{_mm512_set1_pd(1.0 / 3.0),
                   _mm512_set1_pd(std::fma(-3.0, 1.0 / 3.0, 1.0) / 3.0),
                   _mm512_set1_pd(job.max_cost_color),
                   _mm512_set1_pd(job.one_minus_alpha),
                   _mm512_set1_pd(job.max_cost_gradient),
                   _mm512_set1_pd(job.alpha),
                   job.color_term_arr},
        color_formula_(color_formula_matches_table()) {}

  bool color_formula_matches_table() const {
    for (int s0 = 0; s0 < 768; s0 += kLanes) {
      alignas(64) double got[kLanes];
      _mm512_store_pd(
          got, color_term_of<true>(constants_,
                                   _mm512_add_epi64(_mm512_set1_epi64(s0),
                                                    _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7))));
      for (int k = 0; k < kLanes && s0 + k <= 765; ++k) {
        if (std::memcmp(&got[k], &job_.color_term_arr[s0 + k], sizeof(double)) != 0) return false;
      }
    }
    return true;
  }

  // Disparities d0 .. d0 + lanes - 1 (at most 16) over the whole image.
  void block(long long d0, int lanes, const row_gate& gate) {
    if (lanes > kLanes) {
      pass<2>(d0, lanes, gate);
    } else {
      pass<1>(d0, lanes, gate);
    }
  }

 private:
  // One pass of V vectors: disparities d0 .. d0 + lanes - 1, lanes <= 8 V. A table row holds
  // the V vectors of column j at V j .. V j + V - 1.
  template <int V>
  void pass(long long d0, int lanes, const row_gate& gate) {
    ring_.sweep(
        [&](int i, double* cur, const double* prev) {
          table_row<V>(i, d0, reinterpret_cast<__m512d*>(cur),
                       reinterpret_cast<const __m512d*>(prev));
        },
        [&](int o, const double* hi, const double* lo) {
          output_row<V>(o, d0, lanes, reinterpret_cast<const __m512d*>(hi),
                        reinterpret_cast<const __m512d*>(lo));
        },
        gate);
  }

  // Row i of the summed-area table of the V vectors (disparities d0 .. d0 + 8 V - 1) into cur:
  // running sums along the row, plus the row above (prev, null for row 0).
  template <int V>
  void table_row(int i, long long d0, __m512d* cur, const __m512d* prev) {
    const int w = job_.width;
    const std::size_t base = static_cast<std::size_t>(i) * w;
    // The second image's row right to left, so that lane k (column j - d0 - k) reads upwards.
    long long* rgb2 = reversed_rgb_.data() + kLanes;
    double* grad2 = reversed_grad_.data() + kLanes;
    const std::uint32_t* rgb2_row = job_.rgb2_arr + base;
    const std::int16_t* grad2_row = job_.grad2_arr + base;
    const __m512i reverse = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    // The next row of both images, a whole row ahead of its use.
    if (i + 1 < job_.height) prefetch_image_rows(job_, i + 1);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes) {
      // Columns w - 8 - x .. w - 1 - x, widened to 64 bits and stored in reverse.
      const __m512i c = _mm512_cvtepu32_epi64(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb2_row + (w - kLanes - x))));
      // The gradients as doubles: half the stored value, exactly.
      const __m512d g = _mm512_mul_pd(
          _mm512_cvtepi64_pd(_mm512_cvtepi16_epi64(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(grad2_row + (w - kLanes - x))))),
          _mm512_set1_pd(0.5));
      _mm512_storeu_si512(rgb2 + x, _mm512_permutexvar_epi64(reverse, c));
      _mm512_storeu_pd(grad2 + x, _mm512_permutexvar_pd(reverse, g));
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
      _mm512_storeu_si512(rgb1 + x, _mm512_cvtepu32_epi64(_mm256_loadu_si256(
                                        reinterpret_cast<const __m256i*>(rgb1_row + x))));
      _mm512_storeu_pd(grad1 + x,
                       _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_cvtepi16_epi64(_mm_loadu_si128(
                                         reinterpret_cast<const __m128i*>(grad1_row + x)))),
                                     _mm512_set1_pd(0.5)));
    }
    for (; x < w; ++x) {
      rgb1[x] = rgb1_row[x];
      grad1[x] = static_cast<double>(grad1_row[x]) * 0.5;
    }
    const cost_constants k = constants_;
    const __m512d border = _mm512_set1_pd(job_.border_cost);
    const __m512i lane_index = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i width_vec = _mm512_set1_epi64(w);
    __m512d run[V];
    for (int v = 0; v < V; ++v) run[v] = _mm512_setzero_pd();

    // The matching cost of the 8 lanes at column j, whose first partner is at x0.
    auto cost_at = [&](int j, long long x0) {
      const __m512i c2 = _mm512_loadu_si512(rgb2 + x0);
      const __m512d g2 = _mm512_loadu_pd(grad2 + x0);
      return color_formula_ ? cost_of<true>(k, c2, g2, rgb1[j], grad1[j])
                            : cost_of<false>(k, c2, g2, rgb1[j], grad1[j]);
    };
    auto store = [&](int j, int v, __m512d cost) {
      run[v] = _mm512_add_pd(run[v], cost);
      cur[V * j + v] = prev != nullptr ? _mm512_add_pd(prev[V * j + v], run[v]) : run[v];
    };

    // Lane k of vector v compares column j with column j - d0 - 8 v - k, at
    // x0 + 8 v + k = w - 1 - j + d0 + 8 v + k of the reversed row: all lanes of the vector
    // inside for x0 + 8 v in [0, w - 8], none for x0 + 8 v >= w or <= -8.
    const long long x_first = static_cast<long long>(w) - 1 + d0;  // x0 at j = 0
    // Columns j with x0 = x_first - j: every vector inside when
    // x_first - (w - 8 V) <= j <= x_first.
    const long long full_lo = x_first - (w - kLanes * V), full_hi = x_first;
    for (int j = 0; j < w; ++j) {
      const long long x0 = x_first - j;
      if (j >= full_lo && j <= full_hi) {
        // The bulk of the row: every partner inside.
        const int end = static_cast<int>(min_ll(full_hi, w - 1));
        if (color_formula_) {
          if (prev != nullptr) {
            bulk_columns<true, true, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
                                        prev);
          } else {
            bulk_columns<true, false, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
                                         prev);
          }
        } else {
          if (prev != nullptr) {
            bulk_columns<false, true, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
                                         prev);
          } else {
            bulk_columns<false, false, V>(k, rgb1, grad1, rgb2, grad2, x_first, j, end, run, cur,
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
          const __m512i x = _mm512_add_epi64(_mm512_set1_epi64(xv), lane_index);
          const __mmask8 inside = _mm512_cmplt_epu64_mask(x, width_vec);
          store(j, v, _mm512_mask_blend_pd(inside, border, cost_at(j, xv)));
        }
      }
    }
  }

  // hi: table row min(o + radius, height - 1); lo: table row o - radius - 1, null above row 0.
  template <int V>
  void output_row(int o, long long d0, int lanes, const __m512d* hi, const __m512d* lo) {
    if (lo != nullptr) {
      output_row_with<true, V>(o, d0, lanes, hi, lo);
    } else {
      output_row_with<false, V>(o, d0, lanes, hi, lo);
    }
  }

  // Window sums of output row o, compared with the best so far; kTop when the window leaves
  // rows above it. The vectors of a pixel are compared in increasing disparity.
  template <bool kTop, int V>
  void output_row_with(int o, long long d0, int lanes, const __m512d* hi, const __m512d* lo) {
    const int w = job_.width;
    const int h = job_.height;
    const int r = job_.radius;
    const int i_lo = max_int(o - r, 0);
    const int i_hi = min_int(o + r, h - 1);
    const int row_count = i_hi - i_lo + 1;
    double* best_sum = best_sum_arr_ + static_cast<std::size_t>(o) * w;
    int* best_d = best_d_arr_ + static_cast<std::size_t>(o) * w;
    // The lanes of vector v that are searched.
    __mmask8 active[V];
    for (int v = 0; v < V; ++v) {
      const int in_vector = min_int(lanes - kLanes * v, kLanes);
      active[v] = static_cast<__mmask8>((1u << in_vector) - 1u);
    }
    const double full_count = job_.full_count;
    // The window sum of vector v of column j; kLeft when the window leaves columns to its left.
    auto window_sum = [&](auto left, int j, int v) {
      constexpr bool kLeft = decltype(left)::value;
      const int j_hi = min_int(j + r, w - 1);
      // This corner order fixes the rounding.
      __m512d sum = hi[V * j_hi + v];
      if (kTop) sum = _mm512_sub_pd(sum, lo[V * j_hi + v]);
      if (kLeft) {
        sum = _mm512_sub_pd(sum, hi[V * (j - r - 1) + v]);
        if (kTop) sum = _mm512_add_pd(sum, lo[V * (j - r - 1) + v]);
      }
      return sum;
    };
    // The exact comparison: the costs of all lanes at once, then the lanes that can win one by
    // one in increasing disparity, each winning when its cost is <= the best so far.
    auto divide_and_compare = [&](int j, long long d0, __m512d sum, __mmask8 maybe) {
      const int j_lo = max_int(j - r, 0);
      const int j_hi = min_int(j + r, w - 1);
      const double count = static_cast<double>((j_hi - j_lo + 1) * row_count);
      const double s = best_sum[j];
      const double best = s == HUGE_VAL ? 1e32 : (s / count) / full_count;
      const __m512d cost =
          _mm512_div_pd(_mm512_div_pd(sum, _mm512_set1_pd(count)), _mm512_set1_pd(full_count));
      const __mmask8 wins = _mm512_mask_cmp_pd_mask(maybe, cost, _mm512_set1_pd(best), _CMP_LE_OQ);
      if (wins == 0) return;
      alignas(64) double lane_sum[kLanes];
      alignas(64) double lane_cost[kLanes];
      _mm512_store_pd(lane_sum, sum);
      _mm512_store_pd(lane_cost, cost);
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
    const __m512d infinity = _mm512_set1_pd(HUGE_VAL);
    const __m512i infinity_bits = _mm512_castpd_si512(infinity);
    auto compare = [&](int j, long long d0, __m512d sum, __mmask8 maybe) {
      const double s = best_sum[j];
      // Nothing has won yet: the bar is the cost 1e32. A sum <= 1e31 divides to less (the count
      // and full_count are at least 1), so it clears the bar like a sum below an earlier winner;
      // a larger one needs the divisions.
      if (s == HUGE_VAL &&
          _mm512_mask_cmp_pd_mask(maybe, sum, _mm512_set1_pd(1e31), _CMP_GT_OQ) != 0) {
        divide_and_compare(j, d0, sum, maybe);
        return;
      }
      // Lowest sum of the lanes before each lane: a prefix minimum in three shifts.
      const __m512d own = _mm512_mask_blend_pd(maybe, infinity, sum);
      __m512d lowest = own;
      lowest = _mm512_min_pd(lowest, _mm512_castsi512_pd(_mm512_alignr_epi64(
                                         _mm512_castpd_si512(lowest), infinity_bits, 7)));
      lowest = _mm512_min_pd(lowest, _mm512_castsi512_pd(_mm512_alignr_epi64(
                                         _mm512_castpd_si512(lowest), infinity_bits, 6)));
      lowest = _mm512_min_pd(lowest, _mm512_castsi512_pd(_mm512_alignr_epi64(
                                         _mm512_castpd_si512(lowest), infinity_bits, 4)));
      const __m512d before = _mm512_min_pd(
          _mm512_set1_pd(s),
          _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(lowest), infinity_bits, 7)));
      const __m512d threshold = _mm512_add_pd(
          before, _mm512_add_pd(_mm512_mul_pd(_mm512_abs_pd(before), _mm512_set1_pd(0x1p-40)),
                                _mm512_set1_pd(0x1p-900)));
      const __mmask8 wins = _mm512_mask_cmp_pd_mask(maybe, sum, before, _CMP_LE_OQ);
      const __mmask8 unclear = _mm512_mask_cmp_pd_mask(
          _mm512_mask_cmp_pd_mask(maybe, sum, before, _CMP_GT_OQ), sum, threshold, _CMP_LE_OQ);
      if (unclear != 0) {
        divide_and_compare(j, d0, sum, maybe);
        return;
      }
      if (wins == 0) return;
      // The last lane that wins is the winner.
      const int k = 31 - __builtin_clz(wins);
      alignas(64) double lane_sum[kLanes];
      _mm512_store_pd(lane_sum, sum);
      best_sum[j] = lane_sum[k];
      best_d[j] = static_cast<int>(d0 + k);
    };
    // The reject thresholds of the whole row, 8 pixels at a time, each lane with the scalar
    // operations of reject_threshold. A pixel's best sum changes only at its own column.
    double* thresholds = thresholds_.data();
    {
      int j = 0;
      // The next row's best sums and disparities are asked for as this row's are read.
      const double* next_sum = o + 1 < h ? best_sum + w : best_sum;
      const int* next_d = o + 1 < h ? best_d + w : best_d;
      for (; j + kLanes <= w; j += kLanes) {
        _mm_prefetch(reinterpret_cast<const char*>(next_sum + j), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next_d + j), _MM_HINT_T0);
        const __m512d s = _mm512_loadu_pd(best_sum + j);
        _mm512_storeu_pd(
            thresholds + j,
            _mm512_add_pd(s, _mm512_add_pd(_mm512_mul_pd(_mm512_abs_pd(s), _mm512_set1_pd(0x1p-40)),
                                           _mm512_set1_pd(0x1p-900))));
      }
      for (; j < w; ++j) thresholds[j] = reject_threshold(best_sum[j]);
    }
    // A vector's lanes that may win are those at or below the threshold of the best before the
    // row; a later vector of the pixel compares with what an earlier one left.
    auto columns = [&](auto left, int j_begin, int j_end) {
      for (int j = j_begin; j < j_end; ++j) {
        const __m512d threshold = _mm512_set1_pd(thresholds[j]);
        const __m512d sum0 = window_sum(left, j, 0);
        const __mmask8 maybe0 = _mm512_mask_cmp_pd_mask(active[0], sum0, threshold, _CMP_LE_OQ);
        if (V > 1) {
          const __m512d sum1 = window_sum(left, j, V - 1);
          const __mmask8 maybe1 =
              _mm512_mask_cmp_pd_mask(active[V - 1], sum1, threshold, _CMP_LE_OQ);
          if ((maybe0 | maybe1) == 0) continue;
          if (maybe0 != 0) compare(j, d0, sum0, maybe0);
          if (maybe1 != 0) compare(j, d0 + kLanes, sum1, maybe1);
        } else if (maybe0 != 0) {
          compare(j, d0, sum0, maybe0);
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
  cost_constants constants_;
  bool color_formula_;
};

}  // namespace

void disparity_search_kernel_avx512(const disparity_search_job& job, int d_first, int d_last,
                                    double* best_sum_arr, int* best_d_arr) {
  searcher512 s(job, best_sum_arr, best_d_arr);
  search_claimed_blocks<kLanes * kVectors>(
      job, d_first, d_last, best_sum_arr, best_d_arr,
      [&](long long d0, int lanes, const row_gate& gate) { s.block(d0, lanes, gate); });
}
