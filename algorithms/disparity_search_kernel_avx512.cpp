// The disparity search kernel for AVX-512: the vector kernel (disparity_search_kernel.inl) over
// vectors of 8 disparities, 2 vectors a pass (one for a pass of up to 8 disparities). Only this
// file is built with the AVX-512 options, and all it defines but the entry point is in namespace
// avx512.
// GCC 12's intrinsics pass an undefined vector through the unmasked forms, which
// -Wmaybe-uninitialized reports as a use of an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define STEREO_ISA avx512

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "algorithms/search_kernel.h"

namespace avx512 {

// The operations the vector kernel is written in: 8 doubles or 64-bit integers a vector, and a
// mask register of lanes.
struct vector_ops {
  using vec = __m512d;
  using ivec = __m512i;
  using mask = __mmask8;
  static constexpr int kLanes = 8;
  static constexpr int kVectors = 2;  // a pass's vectors at most: kSearchGroup disparities
  // Columns between the prefetches of the next row's disparities: every vector's.
  static constexpr int kPrefetchDisparitiesEvery = 8;

  static vec set1(double x) { return _mm512_set1_pd(x); }
  static vec zero() { return _mm512_setzero_pd(); }
  static vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
  static vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
  static vec div(vec a, vec b) { return _mm512_div_pd(a, b); }
  static vec fmadd(vec a, vec b, vec c) { return _mm512_fmadd_pd(a, b, c); }
  static vec min(vec a, vec b) { return _mm512_min_pd(a, b); }
  static vec abs(vec a) { return _mm512_abs_pd(a); }

  static vec load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, vec a) { _mm512_storeu_pd(p, a); }
  static void store_aligned(double* p, vec a) { _mm512_store_pd(p, a); }
  static ivec load_ints(const long long* p) { return _mm512_loadu_si512(p); }
  static void store_ints(long long* p, ivec a) { _mm512_storeu_si512(p, a); }

  // 8 packed colours widened to 64 bits; 8 gradients as doubles.
  static ivec widen_colors(const std::uint32_t* p) {
    return _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static vec widen_gradients(const std::int16_t* p) {
    return _mm512_cvtepi64_pd(
        _mm512_cvtepi16_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
  static ivec reverse(ivec a) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), a);
  }
  static vec reverse(vec a) {
    return _mm512_permutexvar_pd(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), a);
  }
  // first, first + 1, ..., first + 7.
  static ivec consecutive(long long first) {
    return _mm512_add_epi64(_mm512_set1_epi64(first), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
  }

  // The sum of the absolute differences of the bytes of each lane of c and of rgb.
  static ivec byte_distances(ivec c, long long rgb) {
    return _mm512_sad_epu8(c, _mm512_set1_epi64(rgb));
  }
  static vec to_double(ivec x) { return _mm512_cvtepi64_pd(x); }
  static vec gather(const double* table, ivec index) {
    return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, index, table, 8);
  }

  // The lanes k of vector xv .. xv + 7 with 0 <= xv + k < w (one unsigned comparison).
  static mask inside(long long xv, int w) {
    const __m512i x =
        _mm512_add_epi64(_mm512_set1_epi64(xv), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm512_cmplt_epu64_mask(x, _mm512_set1_epi64(w));
  }
  // b in the lanes of m, a elsewhere.
  static vec blend(mask m, vec a, vec b) { return _mm512_mask_blend_pd(m, a, b); }
  // The lanes of m where a <= b; where a > b; where lo < a <= hi.
  static mask le(mask m, vec a, vec b) { return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_LE_OQ); }
  static mask gt(mask m, vec a, vec b) { return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_GT_OQ); }
  static mask above_and_at_most(mask m, vec a, vec lo, vec hi) {
    return _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(m, a, lo, _CMP_GT_OQ), a, hi,
                                   _CMP_LE_OQ);
  }

  // Lanes moved `Shift` lanes up, +infinity into the lanes below.
  template <int Shift>
  static vec shifted_up(vec a) {
    return _mm512_castsi512_pd(_mm512_alignr_epi64(
        _mm512_castpd_si512(a), _mm512_castpd_si512(_mm512_set1_pd(HUGE_VAL)), 8 - Shift));
  }
  static vec shift_up(vec a) { return shifted_up<1>(a); }
  // The minimum of lanes 0 .. k in lane k: three shifts.
  static vec prefix_min(vec own) {
    __m512d lowest = own;
    lowest = _mm512_min_pd(lowest, shifted_up<1>(lowest));
    lowest = _mm512_min_pd(lowest, shifted_up<2>(lowest));
    return _mm512_min_pd(lowest, shifted_up<4>(lowest));
  }
};

}  // namespace avx512

#include "algorithms/disparity_search_kernel.inl"

#ifdef STEREO_KERNEL_NEIGHBOURS
void disparity_search_kernel_neighbours_avx512(const disparity_search_job& job, int d_first,
                                               int d_last, double* best_sum_arr, int* best_d_arr) {
  avx512::disparity_search_kernel_neighbours(job, d_first, d_last, best_sum_arr, best_d_arr);
}
#else
void disparity_search_kernel_avx512(const disparity_search_job& job, int d_first, int d_last,
                                    double* best_sum_arr, int* best_d_arr) {
  avx512::disparity_search_kernel(job, d_first, d_last, best_sum_arr, best_d_arr);
}
#endif
