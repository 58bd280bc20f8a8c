// Linear scaling of count values from [minimum, maximum] to 0..255, without clamping.
#include "algorithms/algorithms.h"

void normalize_image(int* in_arr, int* out_arr, int count, int minimum, int maximum) {
  const int range = maximum - minimum;
  for (int k = 0; k < count; ++k) {
    // Equal bounds leave nothing to scale: every value becomes 0.
    if (range == 0) {
      out_arr[k] = 0;
      continue;
    }
    const double q = static_cast<double>(in_arr[k] - minimum) / static_cast<double>(range);
    out_arr[k] = static_cast<int>(q * 255.0);
  }
}
