// Horizontal gradient of a gray image array.
#include "algorithms/algorithms.h"

void gradient_x(int width, int height, int* gray_arr, double* grad_arr) {
  for (int i = 0; i < height; ++i) {
    const int* g = gray_arr + i * width;
    double* out = grad_arr + i * width;
    if (width < 2) {
      // A single column has no neighbour to difference with: its gradient is 0.
      if (width == 1) out[0] = 0.0;
      continue;
    }
    // The border columns take the full one-step difference, not halved.
    out[0] = static_cast<double>(g[1]) - static_cast<double>(g[0]);
    for (int j = 1; j <= width - 2; ++j) {
      out[j] = (static_cast<double>(g[j + 1]) - static_cast<double>(g[j - 1])) * 0.5;
    }
    out[width - 1] = static_cast<double>(g[width - 1]) - static_cast<double>(g[width - 2]);
  }
}
