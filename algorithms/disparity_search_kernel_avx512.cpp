// The disparity search kernel for AVX-512: one vector holds 8 consecutive disparities of a pixel.
// Only this file is built with the AVX-512 options.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "algorithms/disparity_search_lanes.h"
#include "algorithms/fast.h"

namespace {

constexpr int kLanes = 8;

class searcher512 {
 public:
  searcher512(const disparity_search_job& job, double* best_sum_arr, int* best_d_arr)
      : job_(job),
        best_sum_arr_(best_sum_arr),
        best_d_arr_(best_d_arr),
        rows_(static_cast<int>(min_ll(2LL * job.radius + 2, job.height))),
        ring_(static_cast<std::size_t>(rows_) * job.width * kLanes),
        reversed_rgb_(static_cast<std::size_t>(job.width) + 2 * kLanes),
        reversed_grad_(static_cast<std::size_t>(job.width) + 2 * kLanes) {}

  // Disparities d0 .. d0 + lanes - 1 over the whole image.
  void block(long long d0, int lanes) {
    const int h = job_.height;
    const int r = job_.radius;
    for (int i = 0; i < h; ++i) {
      table_row(i, d0);
      if (i < h - 1) {
        if (i - r >= 0) output_row(i - r, d0, lanes);
      } else {
        for (int o = max_int(0, i - r); o < h; ++o) output_row(o, d0, lanes);
      }
    }
  }

 private:
  __m512d* ring_row(int i) const {
    return reinterpret_cast<__m512d*>(ring_.data()) +
           static_cast<std::size_t>(i % rows_) * job_.width;
  }

  // Row i of the summed-area table of the 8 lanes: running sums along the row, plus the row above.
  void table_row(int i, long long d0) {
    const int w = job_.width;
    const std::size_t base = static_cast<std::size_t>(i) * w;
    // The second image's row right to left, so that lane k (column j - d0 - k) reads upwards.
    long long* rgb2 = reversed_rgb_.data() + kLanes;
    long long* grad2 = reversed_grad_.data() + kLanes;
    for (int x = 0; x < w; ++x) {
      rgb2[x] = job_.rgb2_arr[base + (w - 1 - x)];
      grad2[x] = job_.grad2_arr[base + (w - 1 - x)];
    }
    __m512d* cur = ring_row(i);
    const __m512d* prev = i > 0 ? ring_row(i - 1) : nullptr;
    const __m512d border = _mm512_set1_pd(job_.border_cost);
    const __m512i lane_index = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i width_vec = _mm512_set1_epi64(w);
    __m512d run = _mm512_setzero_pd();
    for (int j = 0; j < w; ++j) {
      const long long x0 = static_cast<long long>(w) - 1 - j + d0;
      __m512d cost;
      if (x0 >= w || x0 + kLanes - 1 < 0) {
        cost = border;
      } else {
        const __m512i c2 = _mm512_loadu_si512(rgb2 + x0);
        const __m512i g2 = _mm512_loadu_si512(grad2 + x0);
        const __m512i c1 = _mm512_set1_epi64(static_cast<long long>(job_.rgb1_arr[base + j]));
        const __m512i g1 = _mm512_set1_epi64(static_cast<long long>(job_.grad1_arr[base + j]));
        // |dR| + |dG| + |dB| in each 64-bit lane: the other five bytes are 0 on both sides.
        const __m512i s = _mm512_sad_epu8(c2, c1);
        // The masked forms name every input lane (the plain ones read an undefined vector).
        const __m512i gd = _mm512_maskz_abs_epi64(0xFF, _mm512_sub_epi64(g2, g1));
        const __m512d color =
            _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, s, job_.color_term_arr, 8);
        const __m512d gradient =
            _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, gd, job_.gradient_term_arr, 8);
        cost = _mm512_add_pd(gradient, color);
        if (x0 < 0 || x0 + kLanes - 1 > w - 1) {
          const __m512i x = _mm512_add_epi64(_mm512_set1_epi64(x0), lane_index);
          const __mmask8 inside = _mm512_cmplt_epu64_mask(x, width_vec);
          cost = _mm512_mask_blend_pd(inside, border, cost);
        }
      }
      run = _mm512_add_pd(run, cost);
      cur[j] = prev != nullptr ? _mm512_add_pd(prev[j], run) : run;
    }
  }

  void output_row(int o, long long d0, int lanes) {
    const int r = job_.radius;
    if (o - r >= 1) {
      output_row_with<true>(o, d0, lanes);
    } else {
      output_row_with<false>(o, d0, lanes);
    }
  }

  // Window sums of output row o, compared with the best so far; kTop when the window leaves
  // rows above it.
  template <bool kTop>
  void output_row_with(int o, long long d0, int lanes) {
    const int w = job_.width;
    const int h = job_.height;
    const int r = job_.radius;
    const int i_lo = max_int(o - r, 0);
    const int i_hi = min_int(o + r, h - 1);
    const __m512d* hi = ring_row(i_hi);
    const __m512d* lo = kTop ? ring_row(i_lo - 1) : nullptr;
    const int row_count = i_hi - i_lo + 1;
    double* best_sum = best_sum_arr_ + static_cast<std::size_t>(o) * w;
    int* best_d = best_d_arr_ + static_cast<std::size_t>(o) * w;
    const __mmask8 active = static_cast<__mmask8>((1u << lanes) - 1u);
    for (int j = 0; j < w; ++j) {
      const int j_lo = max_int(j - r, 0);
      const int j_hi = min_int(j + r, w - 1);
      // This corner order fixes the rounding.
      __m512d sum = hi[j_hi];
      if (kTop) sum = _mm512_sub_pd(sum, lo[j_hi]);
      if (j_lo >= 1) {
        sum = _mm512_sub_pd(sum, hi[j_lo - 1]);
        if (kTop) sum = _mm512_add_pd(sum, lo[j_lo - 1]);
      }
      const double threshold = reject_threshold(best_sum[j]);
      const __mmask8 maybe =
          _mm512_mask_cmp_pd_mask(active, sum, _mm512_set1_pd(threshold), _CMP_LE_OQ);
      if (maybe == 0) continue;
      // The exact comparison, lanes in increasing disparity.
      alignas(64) double lane_sum[kLanes];
      _mm512_store_pd(lane_sum, sum);
      const double count = static_cast<double>((j_hi - j_lo + 1) * row_count);
      double s = best_sum[j];
      double best = s == HUGE_VAL ? 1e32 : (s / count) / job_.full_count;
      int d = best_d[j];
      for (int k = 0; k < lanes; ++k) {
        if (((maybe >> k) & 1u) == 0) continue;
        const double cost = (lane_sum[k] / count) / job_.full_count;
        if (cost <= best) {
          best = cost;
          s = lane_sum[k];
          d = static_cast<int>(d0 + k);
        }
      }
      best_sum[j] = s;
      best_d[j] = d;
    }
  }

  const disparity_search_job& job_;
  double* best_sum_arr_;
  int* best_d_arr_;
  int rows_;
  buffer<double> ring_;
  buffer<long long> reversed_rgb_;
  buffer<long long> reversed_grad_;
};

}  // namespace

void disparity_search_kernel_avx512(const disparity_search_job& job, int d_first, int d_last,
                                    double* best_sum_arr, int* best_d_arr) {
  const std::size_t n = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
  for (std::size_t p = 0; p < n; ++p) {
    best_sum_arr[p] = HUGE_VAL;
    best_d_arr[p] = d_first - 1;
  }
  searcher512 s(job, best_sum_arr, best_d_arr);
  for (long long d0 = d_first; d0 <= d_last; d0 += kLanes) {
    s.block(d0, static_cast<int>(min_ll(kLanes, d_last - d0 + 1)));
  }
}
