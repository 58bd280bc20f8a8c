// The 3 x 3 median of an int plane: a selection network inside the image, a sort at the border.
#include <algorithm>
#include <cstddef>

#include "algorithms/fast.h"
#include "algorithms/median_of_9.h"

namespace {

using median_network::median_of_9;

// The window clamped to the image, sorted; the upper middle value for an even count.
int clipped_median(int width, int height, const int* in_arr, int i, int j) {
  int values[9];
  int k = 0;
  for (int u = -1; u <= 1; ++u) {
    for (int v = -1; v <= 1; ++v) {
      const int ii = i + u;
      const int jj = j + v;
      if (ii < 0 || ii > height - 1 || jj < 0 || jj > width - 1) continue;
      values[k++] = in_arr[static_cast<std::size_t>(ii) * width + jj];
    }
  }
  return median_network::middle_of(values, k);
}

}  // namespace

void median_3x3_fast(int width, int height, const int* in_arr, int* out_arr) {
  for (int i = 0; i < height; ++i) {
    int* out = out_arr + static_cast<std::size_t>(i) * width;
    if (i == 0 || i == height - 1 || width < 3) {
      for (int j = 0; j < width; ++j) out[j] = clipped_median(width, height, in_arr, i, j);
      continue;
    }
    const int* a = in_arr + static_cast<std::size_t>(i - 1) * width;
    const int* b = a + width;
    const int* c = b + width;
    out[0] = clipped_median(width, height, in_arr, i, 0);
    for (int j = 1; j < width - 1; ++j) {
      out[j] =
          median_of_9(a[j - 1], a[j], a[j + 1], b[j - 1], b[j], b[j + 1], c[j - 1], c[j], c[j + 1]);
    }
    out[width - 1] = clipped_median(width, height, in_arr, i, width - 1);
  }
}
