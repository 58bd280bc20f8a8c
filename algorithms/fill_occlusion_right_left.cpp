// Fills the inconsistent pixels of each row from the nearest consistent pixels (larger wins).
#include "algorithms/algorithms.h"

// Works in place: pixels marked 255 keep their disparity, and each other pixel scans outwards both
// ways, so a gap costs time quadratic in its length.
void fill_occlusion_right_left(int width, int height, int* disp_arr, int* occ_arr, int /*min_d*/,
                               int max_d) {
  for (int i = 0; i < height; ++i) {
    int* disp = disp_arr + i * width;
    const int* occ = occ_arr + i * width;
    for (int j = 0; j < width; ++j) {
      if (occ[j] == 255) continue;
      // Any nonzero mark stops the scan, not just 255; a left neighbour with another mark supplies
      // its already rewritten disparity.
      int left = j - 1;
      while (left >= 0 && occ[left] == 0) --left;
      int right = j + 1;
      while (right <= width - 1 && occ[right] == 0) ++right;
      const bool has_left = left >= 0;
      const bool has_right = right <= width - 1;
      int value;
      if (has_left && has_right) {
        value = disp[left] > disp[right] ? disp[left] : disp[right];
      } else if (has_left) {
        value = disp[left];
      } else if (has_right) {
        value = disp[right];
      } else {
        // A row marked 0 throughout becomes max_d throughout.
        value = max_d;
      }
      disp[j] = value;
    }
  }
}
