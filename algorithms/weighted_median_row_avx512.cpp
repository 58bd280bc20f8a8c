// A weighted-median row for AVX-512: 16 window pixels at a time form their colour distances and
// their approximate weights, and add them to the sums for the guessed median in floats; the
// histogram is the shared scalar part.
// Only this file is built with the AVX-512 options, and all it defines but the entry point is in
// namespace avx512.
// GCC 12's intrinsics pass an undefined vector through the unmasked forms, which
// -Wmaybe-uninitialized reports as a use of an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define STEREO_ISA avx512

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "algorithms/weighted_median_kernel.h"
#include "algorithms/weighted_median_pixel.h"

namespace STEREO_ISA {
namespace {

// Entry index & 63 of a 64-entry table held in four registers, in each lane.
inline __m512 look_up_64(const __m512* table, __m512i index) {
  return _mm512_mask_blend_ps(_mm512_test_epi32_mask(index, _mm512_set1_epi32(32)),
                              _mm512_permutex2var_ps(table[0], index, table[1]),
                              _mm512_permutex2var_ps(table[2], index, table[3]));
}

// The colour factors of the approximate weights, each split in three 64-entry tables that live
// in registers: bits 0-5, 6-11 and 12-17 of the colour distance.
struct color_tables {
  __m512 low[4], mid[4], top[4];
};

// The approximate weights of 16 window pixels: their packed colours q, the centre's colour, their
// column factors and row factors. Lanes outside `lanes` get 0.
inline __m512 approximate_weights(const color_tables& t, __mmask16 lanes, __m512i q,
                                  __m512i centre, __m512 column, __m512 row) {
  // Squared colour distance: the bytes' absolute differences, squared and added in pairs of
  // 16-bit words (red and blue, green and the empty fourth byte).
  const __m512i low_words = _mm512_set1_epi32(0x00FF00FF);
  const __m512i diff = _mm512_sub_epi8(_mm512_max_epu8(q, centre), _mm512_min_epu8(q, centre));
  const __m512i red_blue = _mm512_and_si512(diff, low_words);
  const __m512i green = _mm512_and_si512(_mm512_srli_epi32(diff, 8), low_words);
  const __m512i dc =
      _mm512_add_epi32(_mm512_madd_epi16(red_blue, red_blue), _mm512_madd_epi16(green, green));
  const __m512 top = look_up_64(t.top, _mm512_srli_epi32(dc, 12));
  const __m512 mid = look_up_64(t.mid, _mm512_srli_epi32(dc, 6));
  const __m512 low = look_up_64(t.low, dc);
  return _mm512_maskz_mul_ps(
      lanes, _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(top, mid), low), column), row);
}

// Sums of the approximate weights for a guessed median, 16 lanes of floats each, which go on in
// doubles after every kMaxFloatTerms additions and at the end.
struct lane_sums {
  __m512 total = _mm512_setzero_ps(), below = _mm512_setzero_ps(), at = _mm512_setzero_ps();
  __m512d wide_total = _mm512_setzero_pd(), wide_below = _mm512_setzero_pd(),
          wide_at = _mm512_setzero_pd();
  int terms = 0;       // in the float accumulators now
  int most_terms = 0;  // the most they held

  // weight is 0 outside lanes.
  void add(__m512 weight, __m512i d, __m512i guess, __mmask16 lanes) {
    const __mmask16 is_below = _mm512_mask_cmplt_epi32_mask(lanes, d, guess);
    const __mmask16 is_at = _mm512_mask_cmpeq_epi32_mask(lanes, d, guess);
    total = _mm512_add_ps(total, weight);
    below = _mm512_mask_add_ps(below, is_below, below, weight);
    at = _mm512_mask_add_ps(at, is_at, at, weight);
    if (++terms == kMaxFloatTerms) widen();
  }

  static __m512d halves(__m512 v) {
    return _mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(v)),
                         _mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1)));
  }

  void widen() {
    wide_total = _mm512_add_pd(wide_total, halves(total));
    wide_below = _mm512_add_pd(wide_below, halves(below));
    wide_at = _mm512_add_pd(wide_at, halves(at));
    total = below = at = _mm512_setzero_ps();
    most_terms = terms > most_terms ? terms : most_terms;
    terms = 0;
  }

  approximate_sums reduce() {
    widen();
    return approximate_sums{_mm512_reduce_add_pd(wide_total), _mm512_reduce_add_pd(wide_below),
                            _mm512_reduce_add_pd(wide_at), most_terms};
  }
};

inline __mmask16 first_lanes(int count) {
  return count >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << count) - 1u);
}

}  // namespace

// The row kernel of this instruction set (see weighted_median_kernel.h).
void weighted_median_row_kernel(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row) {
  const int r = job.radius;
  const int w = job.width;
  color_tables tables;
  for (int k = 0; k < 4; ++k) {
    tables.low[k] = _mm512_loadu_ps(job.color_low_arr + 16 * k);
    tables.mid[k] = _mm512_loadu_ps(job.color_mid_arr + 16 * k);
    tables.top[k] = _mm512_loadu_ps(job.color_top_arr + 16 * k);
  }
  const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
  auto sums = [&](int j, int g) {
    const __m512i centre =
        _mm512_set1_epi32(static_cast<int>(job.guide_arr[static_cast<std::size_t>(i) * w + j]));
    const __m512i guess = _mm512_set1_epi32(g);
    const int v0 = j - r < 0 ? -j : -r, v1 = j + r > w - 1 ? w - 1 - j : r;
    const int count = v1 - v0 + 1;
    const int full = count & ~15;  // the columns of whole groups of 16
    const int tail = count - full;
    const float* column = job.column_arr + job.max_v + v0;
    const std::size_t corner = static_cast<std::size_t>(i + u0) * w + (j + v0);
    lane_sums s;
    for (int u = u0; u <= u1; ++u) {
      const std::size_t start = corner + static_cast<std::size_t>(u - u0) * w;
      const __m512 row = _mm512_set1_ps(job.row_arr[u < 0 ? -u : u]);
      for (int k = 0; k < full; k += 16) {
        const __m512 weight =
            approximate_weights(tables, 0xFFFF, _mm512_loadu_si512(job.guide_arr + start + k),
                                centre, _mm512_loadu_ps(column + k), row);
        s.add(weight, _mm512_loadu_si512(job.disp_arr + start + k), guess, 0xFFFF);
      }
    }
    if (tail > 8) {
      const __mmask16 lanes = first_lanes(tail);
      for (int u = u0; u <= u1; ++u) {
        const std::size_t start = corner + static_cast<std::size_t>(u - u0) * w + full;
        const __m512 weight = approximate_weights(
            tables, lanes, _mm512_maskz_loadu_epi32(lanes, job.guide_arr + start), centre,
            _mm512_maskz_loadu_ps(lanes, column + full),
            _mm512_set1_ps(job.row_arr[u < 0 ? -u : u]));
        s.add(weight, _mm512_maskz_loadu_epi32(lanes, job.disp_arr + start), guess, lanes);
      }
    } else if (tail > 0 && tail <= 4) {
      // The short ends of four rows share one group, each in a quarter of its own, as plain
      // loads: a quarter past the last row loads nothing.
      const __mmask8 quarter = static_cast<__mmask8>((1u << tail) - 1u);
      const __m512 columns = _mm512_broadcast_f32x4(_mm_maskz_loadu_ps(quarter, column + full));
      for (int u = u0; u <= u1; u += 4) {
        const int last = u1 - u;  // rows u .. u + min(last, 3) are in the window
        auto from = [&](int m) {
          return corner + static_cast<std::size_t>((m <= last ? u + m : u) - u0) * w + full;
        };
        auto mask = [&](int m) { return m <= last ? quarter : static_cast<__mmask8>(0); };
        auto four = [&](const std::uint32_t* base) {
          __m512i v = _mm512_castsi128_si512(_mm_maskz_loadu_epi32(mask(0), base + from(0)));
          v = _mm512_inserti32x4(v, _mm_maskz_loadu_epi32(mask(1), base + from(1)), 1);
          v = _mm512_inserti32x4(v, _mm_maskz_loadu_epi32(mask(2), base + from(2)), 2);
          return _mm512_inserti32x4(v, _mm_maskz_loadu_epi32(mask(3), base + from(3)), 3);
        };
        auto row_factor = [&](int m) {
          return m <= last ? job.row_arr[u + m < 0 ? -(u + m) : u + m] : 0.0f;
        };
        const __m512 rows =
            _mm512_setr_ps(row_factor(0), row_factor(0), row_factor(0), row_factor(0),
                           row_factor(1), row_factor(1), row_factor(1), row_factor(1),
                           row_factor(2), row_factor(2), row_factor(2), row_factor(2),
                           row_factor(3), row_factor(3), row_factor(3), row_factor(3));
        const __mmask16 lanes = static_cast<__mmask16>(mask(0) | mask(1) << 4 | mask(2) << 8 |
                                                       static_cast<unsigned>(mask(3)) << 12);
        s.add(approximate_weights(tables, lanes, four(job.guide_arr), centre, columns, rows),
              four(reinterpret_cast<const std::uint32_t*>(job.disp_arr)), guess, lanes);
      }
    } else if (tail > 0) {
      // The short ends of several rows share one group, each in tail lanes of its own.
      const int per_group = 16 / tail;
      const __mmask16 one_row = first_lanes(tail);
      for (int u = u0; u <= u1; u += per_group) {
        __m512i q = _mm512_setzero_si512(), d = _mm512_setzero_si512();
        __m512 columns = _mm512_setzero_ps(), rows = _mm512_setzero_ps();
        __mmask16 lanes = 0;
        for (int m = 0; m < per_group && u + m <= u1; ++m) {
          const __mmask16 part = static_cast<__mmask16>(one_row << (m * tail));
          const std::size_t start = corner + static_cast<std::size_t>(u + m - u0) * w + full;
          q = _mm512_mask_expandloadu_epi32(q, part, job.guide_arr + start);
          d = _mm512_mask_expandloadu_epi32(d, part, job.disp_arr + start);
          columns = _mm512_mask_expandloadu_ps(columns, part, column + full);
          rows = _mm512_mask_mov_ps(rows, part,
                                    _mm512_set1_ps(job.row_arr[u + m < 0 ? -(u + m) : u + m]));
          lanes |= part;
        }
        s.add(approximate_weights(tables, lanes, q, centre, columns, rows), d, guess, lanes);
      }
    }
    return s.reduce();
  };
  auto weights = [&](int j, double* out) {
    const __m512i centre =
        _mm512_set1_epi32(static_cast<int>(job.guide_arr[static_cast<std::size_t>(i) * w + j]));
    const int v0 = j - r < 0 ? -j : -r, v1 = j + r > w - 1 ? w - 1 - j : r;
    const int count = v1 - v0 + 1;
    const float* column = job.column_arr + job.max_v + v0;
    for (int u = u0; u <= u1; ++u) {
      const std::uint32_t* guide = job.guide_arr + static_cast<std::size_t>(i + u) * w + (j + v0);
      const __m512 row = _mm512_set1_ps(job.row_arr[u < 0 ? -u : u]);
      for (int k = 0; k < count; k += 16) {
        const __mmask16 lanes = first_lanes(count - k);
        const __m512 weight =
            approximate_weights(tables, lanes, _mm512_maskz_loadu_epi32(lanes, guide + k), centre,
                                _mm512_maskz_loadu_ps(lanes, column + k), row);
        _mm512_mask_storeu_pd(out + k, static_cast<__mmask8>(lanes),
                              _mm512_cvtps_pd(_mm512_castps512_ps256(weight)));
        _mm512_mask_storeu_pd(out + k + 8, static_cast<__mmask8>(lanes >> 8),
                              _mm512_cvtps_pd(_mm512_extractf32x8_ps(weight, 1)));
      }
      out += count;
    }
  };
  weighted_median_row(job, i, histo_arr, scratch_arr, out_row, sums, weights);
}

}  // namespace STEREO_ISA

void weighted_median_row_avx512(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row) {
  avx512::weighted_median_row_kernel(job, i, histo_arr, scratch_arr, out_row);
}
