// The fast stages over plain int arrays, for the tests and the benches: each wrapper makes a pool
// of `threads` workers (at least 1) for its call, packs what it is given and writes exactly what
// the plain function of its name without _fast writes. Array layouts are those of
// main/image_io.h. The programs call the stages of algorithms/fast.h directly.
#ifndef TESTS_FAST_WRAPPERS_H
#define TESTS_FAST_WRAPPERS_H

#include <cstdint>

#include "algorithms/fast.h"
#include "util/page_memory.h"
#include "util/progress.h"

// An RGB image as the disparity search holds it: 6 bytes a pixel instead of 12.
struct packed_image {
  page_array<std::uint32_t> rgb;  // R | G << 8 | B << 16 per pixel
  page_array<std::int16_t> grad;  // twice the horizontal gradient of its gray levels
};
// Packs an RGB image array into *out; false, leaving *out alone, when a sample is outside
// 0..255.
bool pack_rgb_image(int width, int height, const int* rgb_arr, packed_image* out);

// compute_disparity_map with up to `threads` workers, at most one per kSearchGroup disparities,
// with a chosen (supported) kernel, or the fastest this processor runs. Samples outside 0..255
// take the plain search.
void compute_disparity_map_fast(search_kernel kernel, int width, int height, int* I1_arr,
                                int* I2_arr, int min_d, int max_d, int radius, double alpha,
                                double max_cost_color, double max_cost_gradient, int* disp_arr,
                                int threads, progress_meter* progress = nullptr);
void compute_disparity_map_fast(int width, int height, int* I1_arr, int* I2_arr, int min_d,
                                int max_d, int radius, double alpha, double max_cost_color,
                                double max_cost_gradient, int* disp_arr, int threads,
                                progress_meter* progress = nullptr);
// compute_disparity_map_fast of two packed images.
void compute_disparity_map_fast_packed(search_kernel kernel, int width, int height,
                                       const packed_image& image1, const packed_image& image2,
                                       int min_d, int max_d, int radius, double alpha,
                                       double max_cost_color, double max_cost_gradient,
                                       int* disp_arr, int threads,
                                       progress_meter* progress = nullptr);

// median(width, height, in_arr, 1, out_arr), with a sorting network inside the image.
void median_3x3_fast(int width, int height, const int* in_arr, int* out_arr);
// weighted_median with `threads` workers; a null occ_arr treats every pixel. A guide whose
// samples do not fit a byte, an empty or huge range or a negative radius take the plain pass.
void weighted_median_fast(int width, int height, const int* image_arr, const int* disp_arr,
                          const int* occ_arr, int min_d, int max_d, int radius, double sigma_space,
                          double sigma_color, int* out_arr, int threads,
                          const weighted_median_options& options = {});
// Guide image, one weighted-median pass and write-back, as smooth_weighted_median does; a null
// occ_arr treats every pixel.
void smooth_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr, int* occ_arr,
                                 int min_d, int max_d, int radius, double sigma_space,
                                 double sigma_color, int threads,
                                 progress_meter* progress = nullptr);
// smooth_occlusion_weighted_median with `threads` workers.
void smooth_occlusion_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr,
                                           int* occ_arr, int min_d, int max_d, int radius,
                                           double sigma_space, double sigma_color, int threads,
                                           progress_meter* progress = nullptr);
// smooth_disparity_weighted_median with `threads` workers.
void smooth_disparity_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr,
                                           int min_d, int max_d, int radius, double sigma_space,
                                           double sigma_color, int threads,
                                           progress_meter* progress = nullptr);

#endif  // TESTS_FAST_WRAPPERS_H
