// Median of one int plane over the square window clamped to the image.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "algorithms/algorithms.h"

void median(int width, int height, int* in_arr, int radius, int* out_arr) {
  const std::size_t side = 2 * static_cast<std::size_t>(radius < 0 ? 0 : radius) + 1;
  std::vector<int> values(side * side);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      std::size_t k = 0;
      for (int u = -radius; u <= radius; ++u) {
        for (int v = -radius; v <= radius; ++v) {
          const int ii = i + u;
          const int jj = j + v;
          if (ii < 0 || ii > height - 1 || jj < 0 || jj > width - 1) continue;
          values[k++] = in_arr[ii * width + jj];
        }
      }
      std::sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k));
      for (std::size_t m = 1; m < k; ++m) {
        if (values[m] < values[m - 1]) error_handler("median");
      }
      // The upper of the two middle values when k is even.
      out_arr[i * width + j] = values[k / 2];
    }
  }
}
