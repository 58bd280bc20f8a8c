// The weighted median's row kernels, one per instruction set, and what they read. Only the fast
// weighted median and its tests use it.
#ifndef ALGORITHMS_WEIGHTED_MEDIAN_KERNEL_H
#define ALGORITHMS_WEIGHTED_MEDIAN_KERNEL_H

#include <atomic>
#include <cstdint>
#include <vector>

// What every weighted-median row kernel reads. The exact weight of colour distance dc and window
// offset (u, v) is weight_arr[dc * slots + slot] when dc <= dc_limit and row dc of the table is
// filled (filled_arr[dc] is 2), with slot = slot_arr[|u| * (2 max_v + 1) + v + max_v] (one slot
// per squared distance u^2 + v^2, ds_arr[slot]); the first thread to need an empty row fills it.
// Otherwise (or for a larger distance) the weight is computed afresh.
struct weighted_median_job {
  int width;
  int height;
  int radius;
  int min_d;
  const std::uint32_t* guide_arr;  // R | G << 8 | B << 16 per pixel of the guide image
  const int* disp_arr;
  const int* occ_arr;  // pixels whose value is 255 are copied; null: every pixel is treated
  double* weight_arr;
  std::atomic<unsigned char>* filled_arr;
  const int* slot_arr;
  const int* ds_arr;
  int slots;
  int max_v;  // min(radius, width - 1)
  int dc_limit;
  double sigma_space;
  double sigma_color;
  // run_arr[p]: how many pixels from p rightwards in its row hold the disparity of p.
  const int* run_arr;
  // True when the weight of a window's centre is 1 and no weight is a NaN, so that a window of
  // a single disparity has that disparity as its median.
  bool one_disparity_is_median;
  // True when the median is first decided from approximate weights (see approximate_margin in
  // weighted_median_pixel.h), which needs one_disparity_is_median. The approximate weight of
  // colour distance dc and offset (u, v) is, in float arithmetic,
  // ((color_high_arr[dc >> 6] * color_low_arr[dc & 63]) * column_arr[v + max_v]) *
  // row_arr[|u|], the entries being exp(-(64 h / sigma_color^2)), exp(-(l / sigma_color^2)),
  // exp(-(v^2 / sigma_space^2)) and exp(-(u^2 / sigma_space^2)) rounded to floats.
  bool approximate;
  const float* color_high_arr;
  const float* color_low_arr;  // 64 entries
  const float* column_arr;
  const float* row_arr;
  // color_high_arr's entry split once more, for a kernel that looks up a table of 64 entries
  // in registers faster than a larger one in memory (AVX-512): the float product
  // color_top_arr[dc >> 12] * color_mid_arr[(dc >> 6) & 63] stands for it, the entries being
  // exp(-(4096 t / sigma_color^2)) and exp(-(64 m / sigma_color^2)). The colour distance of
  // three bytes, at most 3 * 255^2, has t <= 47.
  const float* color_top_arr;  // 64 entries
  const float* color_mid_arr;  // 64 entries
};
// Fills row dc of the weight table unless another thread has begun to (filled_arr[dc] no longer
// 0), and returns filled_arr[dc] as it then is: 2 when the row is filled. Out of line, in code
// built for plain x86-64, like everything a row kernel calls outside its own namespace.
unsigned char fill_weight_row(const weighted_median_job& job, int dc);

// Row i of one pass into out_row. histo_arr holds one +0.0 per disparity (and does again on
// return); scratch_arr holds one value per window pixel.
void weighted_median_row_portable(const weighted_median_job& job, int i, double* histo_arr,
                                  double* scratch_arr, int* out_row);
void weighted_median_row_avx2(const weighted_median_job& job, int i, double* histo_arr,
                              double* scratch_arr, int* out_row);
void weighted_median_row_avx512(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row);

// The factors of the approximate weights of a pass (see weighted_median_job): color_high for
// h = 0 .. dc_max >> 6, color_low for l = 0 .. 63, column for v = -max_v .. max_v (at
// v + max_v) and row for u = 0 .. max_u. An approximate weight is within 2^-20 of the exact one
// relatively, or 2^-120 absolutely (docs/weighted_median_bounds.md shows why).
struct approximate_weight_factors {
  std::vector<float> color_high;
  alignas(64) float color_low[64];
  alignas(64) float color_top[64];
  alignas(64) float color_mid[64];
  std::vector<float> column, row;
};
void make_approximate_weight_factors(double sigma_space, double sigma_color, int dc_max, int max_u,
                                     int max_v, approximate_weight_factors* out);

#endif  // ALGORITHMS_WEIGHTED_MEDIAN_KERNEL_H
