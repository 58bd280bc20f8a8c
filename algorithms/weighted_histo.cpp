// The bilateral weight histogram of the window around (i, j), one bin per disparity.
#include "algorithms/algorithms.h"

// Clears the bins, then lets each window pixel inside the image add its weight, taken from its
// squared colour and spatial distances to (i, j), to the bin of its disparity.
void weighted_histo(int width, int height, int* image_arr, int* disp_arr, int min_d, int max_d,
                    int radius, double sigma_space, double sigma_color, int i, int j,
                    double* histo_arr) {
  for (int b = 0; b <= max_d - min_d; ++b) histo_arr[b] = 0.0;
  for (int u = -radius; u <= radius; ++u) {
    for (int v = -radius; v <= radius; ++v) {
      const int ii = i + u;
      const int jj = j + v;
      if (ii < 0 || ii > height - 1 || jj < 0 || jj > width - 1) continue;
      const int dc = color_distance_squared(width, height, image_arr, i, j, ii, jj);
      const int ds = u * u + v * v;
      // The window's disparities must lie in min_d..max_d to index a bin: with min_d 5, disparity
      // 7 adds to bin 2.
      histo_arr[disp_arr[ii * width + jj] - min_d] +=
          bilateral_weight(dc, ds, sigma_space, sigma_color);
    }
  }
}
