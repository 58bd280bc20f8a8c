// Smooths every pixel of a disparity map with the colour-guided weighted median.
#include "algorithms/algorithms.h"

void smooth_disparity_weighted_median(int width, int height, int* image_arr, int* disp_arr,
                                      int min_d, int max_d, int radius, double sigma_space,
                                      double sigma_color) {
  smooth_weighted_median(width, height, image_arr, disp_arr, nullptr, min_d, max_d, radius,
                         sigma_space, sigma_color);
}
