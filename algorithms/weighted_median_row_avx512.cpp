// A weighted-median row for AVX-512: 16 window pixels at a time form their colour distances and
// their approximate weights, and add them to the sums for the guessed median; the histogram is
// the shared scalar part.
// Only this file is built with the AVX-512 options.
// GCC 12's intrinsics pass an undefined vector through the unmasked forms, which
// -Wmaybe-uninitialized reports as a use of an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "algorithms/fast.h"
#include "algorithms/kernels.h"
#include "algorithms/weighted_median_pixel.h"

void weighted_median_row_avx512(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row) {
  const int r = job.radius;
  const int w = job.width;
  const __m512i byte = _mm512_set1_epi32(255);
  const __m512d zero = _mm512_setzero_pd();
  auto approximate = [&](int j, int g, double* weights) {
    const std::uint32_t c = job.guide_arr[static_cast<std::size_t>(i) * w + j];
    const __m512i c0 = _mm512_set1_epi32(static_cast<int>(c & 255u));
    const __m512i c1 = _mm512_set1_epi32(static_cast<int>((c >> 8) & 255u));
    const __m512i c2 = _mm512_set1_epi32(static_cast<int>(c >> 16));
    const __m512i guess = _mm512_set1_epi32(g);
    const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
    const int v0 = j - r < 0 ? -j : -r, v1 = j + r > w - 1 ? w - 1 - j : r;
    const int count = v1 - v0 + 1;
    const double* column = job.column_arr + job.max_v + v0;
    __m512d total = zero, below = zero, at = zero;
    for (int u = u0; u <= u1; ++u) {
      const std::size_t start = static_cast<std::size_t>(i + u) * w + (j + v0);
      const std::uint32_t* guide = job.guide_arr + start;
      const int* disp = job.disp_arr + start;
      const __m512d row_weight = _mm512_set1_pd(job.row_arr[u < 0 ? -u : u]);
      for (int k = 0; k < count; k += 16) {
        const __mmask16 lanes = count - k >= 16 ? static_cast<__mmask16>(0xFFFF)
                                                : static_cast<__mmask16>((1u << (count - k)) - 1u);
        const __m512i q = _mm512_maskz_loadu_epi32(lanes, guide + k);
        const __m512i d0 = _mm512_sub_epi32(c0, _mm512_and_si512(q, byte));
        const __m512i d1 = _mm512_sub_epi32(c1, _mm512_and_si512(_mm512_srli_epi32(q, 8), byte));
        const __m512i d2 = _mm512_sub_epi32(c2, _mm512_srli_epi32(q, 16));
        const __m512i dc = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(d0, d0), _mm512_mullo_epi32(d1, d1)),
            _mm512_mullo_epi32(d2, d2));
        const __m512i high_index = _mm512_srli_epi32(dc, 8);
        const __m512i low_index = _mm512_and_si512(dc, byte);
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, disp + k);
        const __mmask16 is_below = _mm512_mask_cmplt_epi32_mask(lanes, d, guess);
        const __mmask16 is_at = _mm512_mask_cmpeq_epi32_mask(lanes, d, guess);
        for (int half = 0; half < 2; ++half) {
          const __mmask8 part = static_cast<__mmask8>(lanes >> (8 * half));
          if (part == 0) break;
          const __m256i hi = half == 0 ? _mm512_castsi512_si256(high_index)
                                       : _mm512_extracti64x4_epi64(high_index, 1);
          const __m256i lo = half == 0 ? _mm512_castsi512_si256(low_index)
                                       : _mm512_extracti64x4_epi64(low_index, 1);
          const __m512d weight = _mm512_mul_pd(
              _mm512_mul_pd(
                  _mm512_mul_pd(_mm512_mask_i32gather_pd(zero, part, hi, job.colour_high_arr, 8),
                                _mm512_mask_i32gather_pd(zero, part, lo, job.colour_low_arr, 8)),
                  _mm512_maskz_loadu_pd(part, column + k + 8 * half)),
              row_weight);
          _mm512_mask_storeu_pd(weights + k + 8 * half, part, weight);
          total = _mm512_add_pd(total, weight);
          below = _mm512_mask_add_pd(below, static_cast<__mmask8>(is_below >> (8 * half)), below,
                                     weight);
          at = _mm512_mask_add_pd(at, static_cast<__mmask8>(is_at >> (8 * half)), at, weight);
        }
      }
      weights += count;
    }
    return approximate_sums{_mm512_reduce_add_pd(total), _mm512_reduce_add_pd(below),
                            _mm512_reduce_add_pd(at)};
  };
  weighted_median_row(job, i, histo_arr, scratch_arr, out_row, approximate);
}
