// The disparity search kernel for AVX2: one vector holds 4 consecutive disparities of a pixel,
// and each pass over the image searches up to four vectors (16 disparities), so that the rows of
// both images are prepared, and the best of each pixel read, once per 16 disparities.
// Only this file is built with the AVX2 and FMA options.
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

constexpr int kLanes = 4;
// Vectors of one pass at most.
constexpr int kVectors = 4;
static_assert(kSearchGroup % (kLanes * kVectors) == 0);

// AVX2 has no conversion of 64-bit integers to double. This one is exact for 0 <= x < 2^52:
// x + 2^52 read as a double, minus 2^52.
inline __m256d unsigned_to_double(__m256i x) {
  const __m256d magic = _mm256_set1_pd(0x1p52);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, _mm256_castpd_si256(magic))), magic);
}

// Lane k of the mask vector is all ones when bit k of m is set.
inline __m256d lanes_of(int m) {
  return _mm256_castsi256_pd(
      _mm256_cmpgt_epi64(_mm256_and_si256(_mm256_set1_epi64x(m), _mm256_setr_epi64x(1, 2, 4, 8)),
                         _mm256_setzero_si256()));
}

// What the cost of 4 lanes needs, held in registers: the loops below store through __m256d
// pointers, which may alias anything, so nothing the loop reads may live in memory it can write.
struct cost_constants {
  __m256d one_third;       // 1.0 / 3.0
  __m256d one_third_rest;  // (1 - 3 (1.0 / 3.0)) / 3
  __m256d max_cost_color;
  __m256d one_minus_alpha;
  __m256d max_cost_gradient;
  __m256d alpha;
  const double* color_term;  // 766 entries, read when kFormula is false
};

// min(max_cost_color, s / 3.0) * (1 - alpha) of colour sums s = 0 .. 765 without a division:
// 1/3 is split into its double c and the rest c' = (1 - 3 c) / 3, so that s c + s c' is s / 3
// within far less than an ulp; one fused operation rounds it once, and s / 3 of an integer is
// never close to half an ulp. The searcher checks every s against the table and reads the table
// instead (kFormula false) if one differs.
template <bool kFormula>
inline __m256d color_term_of(const cost_constants& k, __m256i s) {
  if (!kFormula) return _mm256_i64gather_pd(k.color_term, s, 8);
  const __m256d sum = unsigned_to_double(s);
  const __m256d third = _mm256_fmadd_pd(sum, k.one_third, _mm256_mul_pd(sum, k.one_third_rest));
  // The minimum takes the mean only when it is the smaller, as the table's std::min does.
  return _mm256_mul_pd(_mm256_min_pd(third, k.max_cost_color), k.one_minus_alpha);
}

// The matching cost of 4 lanes: the first image's pixel (rgb1, grad1, widened) against the
// second image's 4 partners (c2, g2).
template <bool kFormula>
inline __m256d cost_of(const cost_constants& k, __m256i c2, __m256d g2, long long rgb1,
                       double grad1) {
  // |dR| + |dG| + |dB| in each 64-bit lane: the other five bytes are 0 on both sides.
  const __m256d color = color_term_of<kFormula>(k, _mm256_sad_epu8(c2, _mm256_set1_epi64x(rgb1)));
  // |g2 - g1| is exact (multiples of 0.5); min(max_cost_gradient, |difference|) * alpha, as
  // the table holds it: the minimum takes the difference only when it is the smaller.
  const __m256d difference =
      _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(g2, _mm256_set1_pd(grad1)));
  const __m256d gradient = _mm256_mul_pd(_mm256_min_pd(difference, k.max_cost_gradient), k.alpha);
  return _mm256_add_pd(gradient, color);
}

// Columns j_begin .. j_end of a table row where every partner of the V vectors is inside the
// image: the running sums along the row, plus the row above when kPrev. Vector v of column j is
// cur[V j + v]; its partners start at x0 + 4 v.
template <bool kFormula, bool kPrev, int V>
void bulk_columns(const cost_constants k, const long long* rgb1, const double* grad1,
                  const long long* rgb2, const double* grad2, long long x_first, int j_begin,
                  int j_end, __m256d* run, __m256d* cur, const __m256d* prev) {
  __m256d r[V];
  for (int v = 0; v < V; ++v) r[v] = run[v];
  for (int j = j_begin; j <= j_end; ++j) {
    const long long x0 = x_first - j;
    for (int v = 0; v < V; ++v) {
      const long long xv = x0 + kLanes * v;
      r[v] = _mm256_add_pd(
          r[v],
          cost_of<kFormula>(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb2 + xv)),
                            _mm256_loadu_pd(grad2 + xv), rgb1[j], grad1[j]));
      cur[V * j + v] = kPrev ? _mm256_add_pd(prev[V * j + v], r[v]) : r[v];
    }
  }
  for (int v = 0; v < V; ++v) run[v] = r[v];
}

class searcher256 {
 public:
  searcher256(const disparity_search_job& job, double* best_sum_arr, int* best_d_arr)
      : job_(job),
        best_sum_arr_(best_sum_arr),
        best_d_arr_(best_d_arr),
        ring_(job, static_cast<std::size_t>(job.width) * kLanes * kVectors),
        reversed_rgb_(static_cast<std::size_t>(job.width) + 2 * kLanes),
        reversed_grad_(static_cast<std::size_t>(job.width) + 2 * kLanes),
        wide_rgb1_(static_cast<std::size_t>(job.width) + kLanes),
        wide_grad1_(static_cast<std::size_t>(job.width) + kLanes),
        thresholds_(static_cast<std::size_t>(job.width) + kLanes),
        constants_{_mm256_set1_pd(1.0 / 3.0),
                   _mm256_set1_pd(std::fma(-3.0, 1.0 / 3.0, 1.0) / 3.0),
                   _mm256_set1_pd(job.max_cost_color),
                   _mm256_set1_pd(job.one_minus_alpha),
                   _mm256_set1_pd(job.max_cost_gradient),
                   _mm256_set1_pd(job.alpha),
                   job.color_term_arr},
        color_formula_(color_formula_matches_table()) {}

  bool color_formula_matches_table() const {
    for (int s0 = 0; s0 <= 765; s0 += kLanes) {
      alignas(32) double got[kLanes];
      _mm256_store_pd(
          got, color_term_of<true>(constants_, _mm256_add_epi64(_mm256_set1_epi64x(s0),
                                                                _mm256_setr_epi64x(0, 1, 2, 3))));
      for (int k = 0; k < kLanes && s0 + k <= 765; ++k) {
        if (std::memcmp(&got[k], &job_.color_term_arr[s0 + k], sizeof(double)) != 0) return false;
      }
    }
    return true;
  }

  // Disparities d0 .. d0 + lanes - 1 (at most 16) over the whole image.
  void block(long long d0, int lanes, const row_gate& gate) {
    switch ((lanes + kLanes - 1) / kLanes) {
      case 1:
        pass<1>(d0, lanes, gate);
        break;
      case 2:
        pass<2>(d0, lanes, gate);
        break;
      case 3:
        pass<3>(d0, lanes, gate);
        break;
      default:
        pass<4>(d0, lanes, gate);
        break;
    }
  }

 private:
  // One pass of V vectors: disparities d0 .. d0 + lanes - 1, lanes <= 4 V. A table row holds
  // the V vectors of column j at V j .. V j + V - 1.
  template <int V>
  void pass(long long d0, int lanes, const row_gate& gate) {
    ring_.sweep(
        [&](int i, double* cur, const double* prev) {
          table_row<V>(i, d0, reinterpret_cast<__m256d*>(cur),
                       reinterpret_cast<const __m256d*>(prev));
        },
        [&](int o, const double* hi, const double* lo) {
          output_row<V>(o, d0, lanes, reinterpret_cast<const __m256d*>(hi),
                        reinterpret_cast<const __m256d*>(lo));
        },
        gate);
  }

  // Row i of the summed-area table of the V vectors (disparities d0 .. d0 + 4 V - 1) into cur:
  // running sums along the row, plus the row above (prev, null for row 0).
  template <int V>
  void table_row(int i, long long d0, __m256d* cur, const __m256d* prev) {
    const int w = job_.width;
    const std::size_t base = static_cast<std::size_t>(i) * w;
    // The second image's row right to left, so that lane k (column j - d0 - k) reads upwards.
    long long* rgb2 = reversed_rgb_.data() + kLanes;
    double* grad2 = reversed_grad_.data() + kLanes;
    const std::uint32_t* rgb2_row = job_.rgb2_arr + base;
    const std::int16_t* grad2_row = job_.grad2_arr + base;
    if (i + 1 < job_.height) prefetch_image_rows(job_, i + 1);
    int x = 0;
    for (; x + kLanes <= w; x += kLanes) {
      // Columns w - 4 - x .. w - 1 - x, widened to 64 bits and stored in reverse.
      const __m256i c = _mm256_cvtepu32_epi64(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb2_row + (w - kLanes - x))));
      // The gradients as doubles: half the stored value, exactly.
      const __m256d g = _mm256_mul_pd(
          _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(grad2_row + (w - kLanes - x))))),
          _mm256_set1_pd(0.5));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb2 + x), _mm256_permute4x64_epi64(c, 0x1B));
      _mm256_storeu_pd(grad2 + x, _mm256_permute4x64_pd(g, 0x1B));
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
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(rgb1 + x),
          _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb1_row + x))));
      _mm256_storeu_pd(grad1 + x,
                       _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(
                                         reinterpret_cast<const __m128i*>(grad1_row + x)))),
                                     _mm256_set1_pd(0.5)));
    }
    for (; x < w; ++x) {
      rgb1[x] = rgb1_row[x];
      grad1[x] = static_cast<double>(grad1_row[x]) * 0.5;
    }
    const cost_constants k = constants_;
    const __m256d border = _mm256_set1_pd(job_.border_cost);
    __m256d run[V];
    for (int v = 0; v < V; ++v) run[v] = _mm256_setzero_pd();

    // The matching cost of the 4 lanes at column j, whose first partner is at x0.
    auto cost_at = [&](int j, long long x0) {
      const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb2 + x0));
      const __m256d g2 = _mm256_loadu_pd(grad2 + x0);
      return color_formula_ ? cost_of<true>(k, c2, g2, rgb1[j], grad1[j])
                            : cost_of<false>(k, c2, g2, rgb1[j], grad1[j]);
    };
    auto store = [&](int j, int v, __m256d cost) {
      run[v] = _mm256_add_pd(run[v], cost);
      cur[V * j + v] = prev != nullptr ? _mm256_add_pd(prev[V * j + v], run[v]) : run[v];
    };

    // Lane k of vector v compares column j with column j - d0 - 4 v - k, at
    // x0 + 4 v + k = w - 1 - j + d0 + 4 v + k of the reversed row: all lanes of the vector
    // inside for x0 + 4 v in [0, w - 4], none for x0 + 4 v >= w or <= -4.
    const long long x_first = static_cast<long long>(w) - 1 + d0;  // x0 at j = 0
    // Columns j with x0 = x_first - j: every vector inside when
    // x_first - (w - 4 V) <= j <= x_first.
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
          int inside = 0;
          for (int k = 0; k < kLanes; ++k) inside |= (xv + k >= 0 && xv + k < w) << k;
          store(j, v, _mm256_blendv_pd(border, cost_at(j, xv), lanes_of(inside)));
        }
      }
    }
  }

  // hi: table row min(o + radius, height - 1); lo: table row o - radius - 1, null above row 0.
  template <int V>
  void output_row(int o, long long d0, int lanes, const __m256d* hi, const __m256d* lo) {
    if (lo != nullptr) {
      output_row_with<true, V>(o, d0, lanes, hi, lo);
    } else {
      output_row_with<false, V>(o, d0, lanes, hi, lo);
    }
  }

  // Window sums of output row o, compared with the best so far; kTop when the window leaves
  // rows above it. The vectors of a pixel are compared in increasing disparity.
  template <bool kTop, int V>
  void output_row_with(int o, long long d0, int lanes, const __m256d* hi, const __m256d* lo) {
    const int w = job_.width;
    const int h = job_.height;
    const int r = job_.radius;
    const int i_lo = max_int(o - r, 0);
    const int i_hi = min_int(o + r, h - 1);
    const int row_count = i_hi - i_lo + 1;
    double* best_sum = best_sum_arr_ + static_cast<std::size_t>(o) * w;
    int* best_d = best_d_arr_ + static_cast<std::size_t>(o) * w;
    // The lanes of vector v that are searched.
    int active[V];
    for (int v = 0; v < V; ++v) active[v] = (1 << min_int(lanes - kLanes * v, kLanes)) - 1;
    const double full_count = job_.full_count;
    // The window sum of vector v of column j; kLeft when the window leaves columns to its left.
    auto window_sum = [&](auto left, int j, int v) {
      constexpr bool kLeft = decltype(left)::value;
      const int j_hi = min_int(j + r, w - 1);
      // This corner order fixes the rounding.
      __m256d sum = hi[V * j_hi + v];
      if (kTop) sum = _mm256_sub_pd(sum, lo[V * j_hi + v]);
      if (kLeft) {
        sum = _mm256_sub_pd(sum, hi[V * (j - r - 1) + v]);
        if (kTop) sum = _mm256_add_pd(sum, lo[V * (j - r - 1) + v]);
      }
      return sum;
    };
    // The exact comparison: the costs of all lanes at once, then the lanes that can win one by
    // one in increasing disparity, each winning when its cost is <= the best so far.
    auto divide_and_compare = [&](int j, long long d0, __m256d sum, int maybe) {
      const int j_lo = max_int(j - r, 0);
      const int j_hi = min_int(j + r, w - 1);
      const double count = static_cast<double>((j_hi - j_lo + 1) * row_count);
      const double s = best_sum[j];
      double lowest = s == HUGE_VAL ? 1e32 : (s / count) / full_count;
      alignas(32) double lane_sum[kLanes];
      alignas(32) double lane_cost[kLanes];
      _mm256_store_pd(lane_sum, sum);
      _mm256_store_pd(lane_cost, _mm256_div_pd(_mm256_div_pd(sum, _mm256_set1_pd(count)),
                                               _mm256_set1_pd(full_count)));
      int k = -1;
      for (int lane = 0; lane < kLanes; ++lane) {
        if (((maybe >> lane) & 1) != 0 && lane_cost[lane] <= lowest) {
          lowest = lane_cost[lane];
          k = lane;
        }
      }
      if (k < 0) return;
      best_sum[j] = lane_sum[k];
      best_d[j] = static_cast<int>(d0 + k);
    };
    // The same decision on the window sums alone. The cost is a non-decreasing function of the
    // sum, so a lane whose sum is <= the lowest sum before it (the best so far included) wins,
    // and one whose sum is above that lowest sum's reject threshold loses. Only a sum in
    // between, which could round to an equal cost, needs the divisions.
    const __m256d infinity = _mm256_set1_pd(HUGE_VAL);
    auto compare = [&](int j, long long d0, __m256d sum, int maybe) {
      const double s = best_sum[j];
      // Nothing has won yet: the bar is the cost 1e32. A sum <= 1e31 divides to less (the count
      // and full_count are at least 1), so it clears the bar like a sum below an earlier winner;
      // a larger one needs the divisions.
      if (s == HUGE_VAL &&
          (_mm256_movemask_pd(_mm256_cmp_pd(sum, _mm256_set1_pd(1e31), _CMP_GT_OQ)) & maybe) != 0) {
        divide_and_compare(j, d0, sum, maybe);
        return;
      }
      // Lowest sum of the lanes before each lane: a prefix minimum in two shifts.
      const __m256d own = _mm256_blendv_pd(infinity, sum, lanes_of(maybe));
      __m256d lowest =
          _mm256_min_pd(own, _mm256_blend_pd(_mm256_permute4x64_pd(own, 0x90), infinity, 0x1));
      lowest = _mm256_min_pd(lowest,
                             _mm256_blend_pd(_mm256_permute4x64_pd(lowest, 0x40), infinity, 0x3));
      const __m256d before = _mm256_min_pd(
          _mm256_set1_pd(s), _mm256_blend_pd(_mm256_permute4x64_pd(lowest, 0x90), infinity, 0x1));
      const __m256d threshold = _mm256_add_pd(
          before, _mm256_add_pd(_mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), before),
                                              _mm256_set1_pd(0x1p-40)),
                                _mm256_set1_pd(0x1p-900)));
      const int wins = _mm256_movemask_pd(_mm256_cmp_pd(sum, before, _CMP_LE_OQ)) & maybe;
      const int unclear =
          _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(sum, before, _CMP_GT_OQ),
                                           _mm256_cmp_pd(sum, threshold, _CMP_LE_OQ))) &
          maybe;
      if (unclear != 0) {
        divide_and_compare(j, d0, sum, maybe);
        return;
      }
      if (wins == 0) return;
      // The last lane that wins is the winner.
      const int k = 31 - __builtin_clz(static_cast<unsigned>(wins));
      alignas(32) double lane_sum[kLanes];
      _mm256_store_pd(lane_sum, sum);
      best_sum[j] = lane_sum[k];
      best_d[j] = static_cast<int>(d0 + k);
    };
    // The reject thresholds of the whole row, 4 pixels at a time, each lane with the scalar
    // operations of reject_threshold. A pixel's best sum changes only at its own column.
    double* thresholds = thresholds_.data();
    {
      int j = 0;
      // The next row's best sums and disparities are asked for as this row's are read.
      const double* next_sum = o + 1 < h ? best_sum + w : best_sum;
      const int* next_d = o + 1 < h ? best_d + w : best_d;
      for (; j + kLanes <= w; j += kLanes) {
        _mm_prefetch(reinterpret_cast<const char*>(next_sum + j), _MM_HINT_T0);
        if ((j & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(next_d + j), _MM_HINT_T0);
        const __m256d s = _mm256_loadu_pd(best_sum + j);
        _mm256_storeu_pd(
            thresholds + j,
            _mm256_add_pd(s, _mm256_add_pd(_mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), s),
                                                         _mm256_set1_pd(0x1p-40)),
                                           _mm256_set1_pd(0x1p-900))));
      }
      for (; j < w; ++j) thresholds[j] = reject_threshold(best_sum[j]);
    }
    // A vector's lanes that may win are those at or below the threshold of the best before the
    // row; a later vector of the pixel compares with what an earlier one left.
    auto columns = [&](auto left, int j_begin, int j_end) {
      for (int j = j_begin; j < j_end; ++j) {
        const __m256d threshold = _mm256_set1_pd(thresholds[j]);
        __m256d sum[V];
        int maybe[V];
        int any = 0;
        for (int v = 0; v < V; ++v) {
          sum[v] = window_sum(left, j, v);
          maybe[v] = _mm256_movemask_pd(_mm256_cmp_pd(sum[v], threshold, _CMP_LE_OQ)) & active[v];
          any |= maybe[v];
        }
        if (any == 0) continue;
        for (int v = 0; v < V; ++v) {
          if (maybe[v] != 0) compare(j, d0 + kLanes * v, sum[v], maybe[v]);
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

void disparity_search_kernel_avx2(const disparity_search_job& job, int d_first, int d_last,
                                  double* best_sum_arr, int* best_d_arr) {
  searcher256 s(job, best_sum_arr, best_d_arr);
  search_claimed_blocks<kLanes * kVectors>(
      job, d_first, d_last, best_sum_arr, best_d_arr,
      [&](long long d0, int lanes, const row_gate& gate) { s.block(d0, lanes, gate); });
}
