// The disparity search kernel for AVX2: the vector kernel (disparity_search_kernel.inl) over
// vectors of 4 disparities, 4 vectors a pass. Only this file is built with the AVX2 and FMA
// options, and all it defines but the entry point is in namespace avx2.
#define STEREO_ISA avx2

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "algorithms/search_kernel.h"

namespace avx2 {

// The operations the vector kernel is written in: 4 doubles or 64-bit integers a vector, and a
// mask of lanes as the low 4 bits of an int.
struct vector_ops {
  using vec = __m256d;
  using ivec = __m256i;
  using mask = int;
  static constexpr int kLanes = 4;
  static constexpr int kVectors = 4;  // a pass's vectors at most: kSearchGroup disparities
  // Columns between the prefetches of the next row's disparities: one 64-byte line of ints.
  static constexpr int kPrefetchDisparitiesEvery = 16;

  static vec set1(double x) { return _mm256_set1_pd(x); }
  static vec zero() { return _mm256_setzero_pd(); }
  static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
  static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
  static vec div(vec a, vec b) { return _mm256_div_pd(a, b); }
  static vec fmadd(vec a, vec b, vec c) { return _mm256_fmadd_pd(a, b, c); }
  static vec min(vec a, vec b) { return _mm256_min_pd(a, b); }
  static vec abs(vec a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }

  static vec load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, vec a) { _mm256_storeu_pd(p, a); }
  static void store_aligned(double* p, vec a) { _mm256_store_pd(p, a); }
  static ivec load_ints(const long long* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store_ints(long long* p, ivec a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
  }

  // 4 packed colours widened to 64 bits; 4 gradients as doubles.
  static ivec widen_colors(const std::uint32_t* p) {
    return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static vec widen_gradients(const std::int16_t* p) {
    return _mm256_cvtepi32_pd(
        _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static ivec reverse(ivec a) { return _mm256_permute4x64_epi64(a, 0x1B); }
  static vec reverse(vec a) { return _mm256_permute4x64_pd(a, 0x1B); }
  // first, first + 1, first + 2, first + 3.
  static ivec consecutive(long long first) {
    return _mm256_add_epi64(_mm256_set1_epi64x(first), _mm256_setr_epi64x(0, 1, 2, 3));
  }

  // The sum of the absolute differences of the bytes of each lane of c and of rgb.
  static ivec byte_distances(ivec c, long long rgb) {
    return _mm256_sad_epu8(c, _mm256_set1_epi64x(rgb));
  }
  // AVX2 has no conversion of 64-bit integers to double. This one is exact for 0 <= x < 2^52:
  // x + 2^52 read as a double, minus 2^52.
  static vec to_double(ivec x) {
    const __m256d magic = _mm256_set1_pd(0x1p52);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, _mm256_castpd_si256(magic))),
                         magic);
  }
  static vec gather(const double* table, ivec index) {
    return _mm256_i64gather_pd(table, index, 8);
  }

  // Lane k of the vector is all ones when bit k of m is set.
  static vec lanes_of(mask m) {
    return _mm256_castsi256_pd(
        _mm256_cmpgt_epi64(_mm256_and_si256(_mm256_set1_epi64x(m), _mm256_setr_epi64x(1, 2, 4, 8)),
                           _mm256_setzero_si256()));
  }
  // The lanes k of vector xv .. xv + 3 with 0 <= xv + k < w.
  static mask inside(long long xv, int w) {
    int m = 0;
    for (int k = 0; k < kLanes; ++k) m |= (xv + k >= 0 && xv + k < w) << k;
    return m;
  }
  // b in the lanes of m, a elsewhere.
  static vec blend(mask m, vec a, vec b) { return _mm256_blendv_pd(a, b, lanes_of(m)); }
  // The lanes of m where a <= b; where a > b; where lo < a <= hi.
  static mask le(mask m, vec a, vec b) {
    return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LE_OQ)) & m;
  }
  static mask gt(mask m, vec a, vec b) {
    return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ)) & m;
  }
  static mask above_and_at_most(mask m, vec a, vec lo, vec hi) {
    return _mm256_movemask_pd(
               _mm256_and_pd(_mm256_cmp_pd(a, lo, _CMP_GT_OQ), _mm256_cmp_pd(a, hi, _CMP_LE_OQ))) &
           m;
  }

  // Each lane moved one lane up, +infinity into lane 0.
  static vec shift_up(vec a) {
    return _mm256_blend_pd(_mm256_permute4x64_pd(a, 0x90), _mm256_set1_pd(HUGE_VAL), 0x1);
  }
  // The minimum of lanes 0 .. k in lane k: two shifts.
  static vec prefix_min(vec own) {
    const __m256d lowest = _mm256_min_pd(own, shift_up(own));
    return _mm256_min_pd(lowest, _mm256_blend_pd(_mm256_permute4x64_pd(lowest, 0x40),
                                                 _mm256_set1_pd(HUGE_VAL), 0x3));
  }
};

}  // namespace avx2

#include "algorithms/disparity_search_kernel.inl"

#ifdef STEREO_KERNEL_NEIGHBOURS
void disparity_search_kernel_neighbours_avx2(const disparity_search_job& job, int d_first,
                                             int d_last, double* best_sum_arr, int* best_d_arr) {
  avx2::disparity_search_kernel_neighbours(job, d_first, d_last, best_sum_arr, best_d_arr);
}
#else
void disparity_search_kernel_avx2(const disparity_search_job& job, int d_first, int d_last,
                                  double* best_sum_arr, int* best_d_arr) {
  avx2::disparity_search_kernel(job, d_first, d_last, best_sum_arr, best_d_arr);
}
#endif
