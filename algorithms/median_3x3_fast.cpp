// The 3 x 3 median of an int plane: a selection network inside the image, a sort at the border.
#include <algorithm>
#include <cstddef>

#include "algorithms/fast.h"

namespace {

inline void order(int& a, int& b) {
  const int lo = std::min(a, b);
  b = std::max(a, b);
  a = lo;
}

// The 5th smallest of nine values.
inline int median_of_9(int p0, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8) {
  order(p1, p2);
  order(p4, p5);
  order(p7, p8);
  order(p0, p1);
  order(p3, p4);
  order(p6, p7);
  order(p1, p2);
  order(p4, p5);
  order(p7, p8);
  order(p0, p3);
  order(p5, p8);
  order(p4, p7);
  order(p3, p6);
  order(p1, p4);
  order(p2, p5);
  order(p4, p7);
  order(p4, p2);
  order(p6, p4);
  order(p4, p2);
  return p4;
}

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
  // Insertion sort: at most nine values.
  for (int a = 1; a < k; ++a) {
    const int x = values[a];
    int b = a;
    for (; b > 0 && values[b - 1] > x; --b) values[b] = values[b - 1];
    values[b] = x;
  }
  return values[k / 2];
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
