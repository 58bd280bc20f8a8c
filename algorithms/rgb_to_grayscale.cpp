// Converts an RGB image array into a gray image array.
#include "algorithms/algorithms.h"

void rgb_to_grayscale(int width, int height, int* rgb_arr, int* gray_arr) {
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const int p = i * width + j;
      const double v = ((rgb_arr[3 * p] * 0.212671) + (rgb_arr[3 * p + 1] * 0.71516)) +
                       (rgb_arr[3 * p + 2] * 0.072169);
      int g = static_cast<int>(v + 0.5);
      if (g < 0) g = 0;
      if (g > 255) g = 255;
      gray_arr[p] = g;
    }
  }
}
