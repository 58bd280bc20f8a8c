// Sum of the squared R, G, B differences of two pixels.
#include "algorithms/algorithms.h"

int color_distance_squared(int width, int /*height*/, int* image_arr, int i1, int j1, int i2,
                           int j2) {
  const int* a = image_arr + 3 * (i1 * width + j1);
  const int* b = image_arr + 3 * (i2 * width + j2);
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    const int diff = a[c] - b[c];
    sum += diff * diff;
  }
  return sum;
}
