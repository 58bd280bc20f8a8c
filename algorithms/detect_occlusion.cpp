// Left-right consistency check: 255 where the other map confirms the disparity, 0 elsewhere.
#include <cstdlib>

#include "algorithms/algorithms.h"

void detect_occlusion(int width, int height, int* disp_arr, int* disp_other_arr, int min_d,
                      int max_d, int disp_tol, int* occ_arr) {
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const int p = i * width + j;
      const int d = disp_arr[p];
      if (d < min_d || d > max_d) error_handler("detect_occlusion");
      occ_arr[p] = 0;
      const int k = j - d;
      if (k < 0 || k > width - 1) continue;  // The partner lies outside the other image.
      const int d_other = disp_other_arr[i * width + k];
      if (d_other < -max_d || d_other > -min_d) error_handler("detect_occlusion");
      if (std::abs(d + d_other) <= disp_tol) occ_arr[p] = 255;
    }
  }
}
