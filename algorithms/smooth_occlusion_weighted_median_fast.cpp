// Smooths the inconsistent pixels of a disparity map with the threaded weighted median.
#include "algorithms/fast.h"

void smooth_occlusion_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr,
                                           int* occ_arr, int min_d, int max_d, int radius,
                                           double sigma_space, double sigma_color, int threads,
                                           progress_meter* progress) {
  smooth_weighted_median_fast(width, height, image_arr, disp_arr, occ_arr, min_d, max_d, radius,
                              sigma_space, sigma_color, threads, progress);
}
