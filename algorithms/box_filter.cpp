// Mean over the square window clamped to the image, through a summed-area table.
#include <algorithm>
#include <vector>

#include "algorithms/algorithms.h"
#include "util/c_array.h"

void box_filter(int width, int height, double* in_arr, int radius, double* out_arr) {
  std::vector<double> table(elems(width, height));

  // Row pass: running sums along each row.
  for (int i = 0; i < height; ++i) {
    double sum = 0.0;
    for (int j = 0; j < width; ++j) {
      sum += in_arr[i * width + j];
      table[i * width + j] = sum;
    }
  }
  // Column pass: carry each column down, adding the already updated entry above.
  for (int j = 0; j < width; ++j) {
    for (int i = 1; i < height; ++i) {
      table[i * width + j] = table[i * width + j] + table[(i - 1) * width + j];
    }
  }

  for (int i = 0; i < height; ++i) {
    const int i_lo = std::max(i - radius, 0);
    const int i_hi = std::min(i + radius, height - 1);
    for (int j = 0; j < width; ++j) {
      const int j_lo = std::max(j - radius, 0);
      const int j_hi = std::min(j + radius, width - 1);
      // This corner order fixes the rounding.
      double sum = table[i_hi * width + j_hi];
      if (i_lo >= 1) sum -= table[(i_lo - 1) * width + j_hi];
      if (j_lo >= 1) {
        sum -= table[i_hi * width + (j_lo - 1)];
        if (i_lo >= 1) sum += table[(i_lo - 1) * width + (j_lo - 1)];
      }
      const int count = (j_hi - j_lo + 1) * (i_hi - i_lo + 1);
      out_arr[i * width + j] = sum / static_cast<double>(count);
    }
  }
}
