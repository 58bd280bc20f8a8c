// A weighted-median row for AVX2: 8 window pixels at a time form their colour distances and
// their approximate weights, and add them to the sums for the guessed median in floats; the
// histogram is the shared scalar part. The weights are the portable kernel's, float for float.
// Only this file is built with the AVX2 options (without FMA: every product is rounded alone),
// and all it defines but the entry point is in namespace avx2.
#define STEREO_ISA avx2

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "algorithms/weighted_median_kernel.h"
#include "algorithms/weighted_median_pixel.h"

namespace STEREO_ISA {
namespace {

// All ones in the first `count` of 8 lanes.
inline __m256i first_lanes(int count) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The approximate weights of 8 window pixels: their packed colours q, the centre's colour, their
// column factors and the row factor. Lanes outside `lanes` get 0 (their column factor is 0).
inline __m256 approximate_weights(const weighted_median_job& job, __m256i lanes, __m256i q,
                                  __m256i centre, __m256 column, __m256 row) {
  // Squared colour distance: the bytes' absolute differences, squared and added in pairs of
  // 16-bit words (red and blue, green and the empty fourth byte).
  const __m256i low_words = _mm256_set1_epi32(0x00FF00FF);
  const __m256i diff = _mm256_sub_epi8(_mm256_max_epu8(q, centre), _mm256_min_epu8(q, centre));
  const __m256i red_blue = _mm256_and_si256(diff, low_words);
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(diff, 8), low_words);
  const __m256i dc =
      _mm256_add_epi32(_mm256_madd_epi16(red_blue, red_blue), _mm256_madd_epi16(green, green));
  const __m256 low_factor =
      _mm256_i32gather_ps(job.color_low_arr, _mm256_and_si256(dc, _mm256_set1_epi32(63)), 4);
  // Only lanes inside the window: the table holds the distances the guide can produce.
  const __m256 high_factor =
      _mm256_mask_i32gather_ps(_mm256_setzero_ps(), job.color_high_arr, _mm256_srli_epi32(dc, 6),
                               _mm256_castsi256_ps(lanes), 4);
  return _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(high_factor, low_factor), column), row);
}

// Lanes 0..3 (half 0) or 4..7 (half 1) of 8 floats as doubles, and of an 8-lane mask as 64-bit
// lanes.
inline __m256d half_of(__m256 v, int half) {
  return _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1));
}
inline __m256d mask_half(__m256i m, int half) {
  return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(half == 0 ? _mm256_castsi256_si128(m)
                                                             : _mm256_extracti128_si256(m, 1)));
}

// Sums of the approximate weights for a guessed median, 8 lanes of floats each, which go on in
// doubles after every kMaxFloatTerms additions and at the end. A weight outside the window is 0
// and adds nothing.
struct lane_sums {
  __m256 total = _mm256_setzero_ps(), below = _mm256_setzero_ps(), at = _mm256_setzero_ps();
  __m256d wide_total = _mm256_setzero_pd(), wide_below = _mm256_setzero_pd(),
          wide_at = _mm256_setzero_pd();
  int terms = 0;       // in the float accumulators now
  int most_terms = 0;  // the most they held

  void add(__m256 weight, __m256i d, __m256i guess) {
    const __m256 is_below = _mm256_castsi256_ps(_mm256_cmpgt_epi32(guess, d));
    const __m256 is_at = _mm256_castsi256_ps(_mm256_cmpeq_epi32(d, guess));
    total = _mm256_add_ps(total, weight);
    below = _mm256_add_ps(below, _mm256_and_ps(is_below, weight));
    at = _mm256_add_ps(at, _mm256_and_ps(is_at, weight));
    if (++terms == kMaxFloatTerms) widen();
  }

  static __m256d halves(__m256 v) { return _mm256_add_pd(half_of(v, 0), half_of(v, 1)); }

  void widen() {
    wide_total = _mm256_add_pd(wide_total, halves(total));
    wide_below = _mm256_add_pd(wide_below, halves(below));
    wide_at = _mm256_add_pd(wide_at, halves(at));
    total = below = at = _mm256_setzero_ps();
    most_terms = terms > most_terms ? terms : most_terms;
    terms = 0;
  }

  static double sum_of(__m256d v) {
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
  }

  approximate_sums reduce() {
    widen();
    return approximate_sums{sum_of(wide_total), sum_of(wide_below), sum_of(wide_at), most_terms};
  }
};

}  // namespace

// The row kernel of this instruction set (see weighted_median_kernel.h).
void weighted_median_row_kernel(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row) {
  const int r = job.radius;
  const int w = job.width;
  const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
  // Calls f(k, lanes, weight, disparities) for each group of up to 8 window pixels of (i, j), in
  // window order, k counting the window's pixels.
  auto each_group = [&](int j, auto f) {
    const __m256i centre =
        _mm256_set1_epi32(static_cast<int>(job.guide_arr[static_cast<std::size_t>(i) * w + j]));
    const int v0 = j - r < 0 ? -j : -r, v1 = j + r > w - 1 ? w - 1 - j : r;
    const int count = v1 - v0 + 1;
    const float* column = job.column_arr + job.max_v + v0;
    const std::size_t corner = static_cast<std::size_t>(i + u0) * w + (j + v0);
    const __m256i all = _mm256_set1_epi32(-1);
    int k = 0;
    for (int u = u0; u <= u1; ++u) {
      const std::size_t start = corner + static_cast<std::size_t>(u - u0) * w;
      const std::uint32_t* guide = job.guide_arr + start;
      const int* disp = job.disp_arr + start;
      const __m256 row = _mm256_set1_ps(job.row_arr[u < 0 ? -u : u]);
      int c = 0;
      for (; c + 8 <= count; c += 8, k += 8) {
        const __m256 weight = approximate_weights(
            job, all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(guide + c)), centre,
            _mm256_loadu_ps(column + c), row);
        f(k, all, weight, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(disp + c)));
      }
      if (c < count) {
        const __m256i lanes = first_lanes(count - c);
        const __m256 weight = approximate_weights(
            job, lanes, _mm256_maskload_epi32(reinterpret_cast<const int*>(guide + c), lanes),
            centre, _mm256_maskload_ps(column + c, lanes), row);
        f(k, lanes, weight, _mm256_maskload_epi32(disp + c, lanes));
        k += count - c;
      }
    }
  };
  auto sums = [&](int j, int g) {
    const __m256i guess = _mm256_set1_epi32(g);
    lane_sums s;
    each_group(j, [&](int, __m256i, __m256 weight, __m256i d) { s.add(weight, d, guess); });
    return s.reduce();
  };
  auto weights = [&](int j, double* out) {
    each_group(j, [&](int k, __m256i lanes, __m256 weight, __m256i) {
      _mm256_maskstore_pd(out + k, _mm256_castpd_si256(mask_half(lanes, 0)), half_of(weight, 0));
      _mm256_maskstore_pd(out + k + 4, _mm256_castpd_si256(mask_half(lanes, 1)),
                          half_of(weight, 1));
    });
  };
  weighted_median_row(job, i, histo_arr, scratch_arr, out_row, sums, weights);
}

}  // namespace STEREO_ISA

void weighted_median_row_avx2(const weighted_median_job& job, int i, double* histo_arr,
                              double* scratch_arr, int* out_row) {
  avx2::weighted_median_row_kernel(job, i, histo_arr, scratch_arr, out_row);
}
