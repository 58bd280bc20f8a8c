// Packs the colours of an RGB image array, one word a pixel.
#include <cstddef>
#include <cstdint>

#include "algorithms/fast.h"
#include "util/c_array.h"
#include "util/packed_color.h"

// Checks every sample before resetting *out, so a false return leaves the caller's array
// untouched. A sample outside 0..255 would not fit its byte of the word;
// smooth_weighted_median_fast then takes the plain smoothing.
bool pack_colors(int width, int height, const int* rgb_arr, page_array<std::uint32_t>* out) {
  const std::size_t n = elems(width, height);
  for (std::size_t k = 0; k < 3 * n; ++k) {
    if (rgb_arr[k] < 0 || rgb_arr[k] > 255) return false;
  }
  out->reset(n);
  for (std::size_t p = 0; p < n; ++p) {
    (*out)[p] = packed_color(static_cast<std::uint32_t>(rgb_arr[3 * p]),
                              static_cast<std::uint32_t>(rgb_arr[3 * p + 1]),
                              static_cast<std::uint32_t>(rgb_arr[3 * p + 2]));
  }
  return true;
}
