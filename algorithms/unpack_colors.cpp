// Unpacks packed colours into an RGB image array.
#include <cstddef>
#include <cstdint>

#include "algorithms/fast.h"
#include "util/c_array.h"

// Masks each channel to 0..255 and ignores bits 24 to 31, so 0x030201 becomes 1, 2, 3. rgb_arr
// needs room for three ints per pixel.
void unpack_colors(int width, int height, const std::uint32_t* colors, int* rgb_arr) {
  const std::size_t n = elems(width, height);
  for (std::size_t p = 0; p < n; ++p) {
    rgb_arr[3 * p] = static_cast<int>(colors[p] & 255u);
    rgb_arr[3 * p + 1] = static_cast<int>((colors[p] >> 8) & 255u);
    rgb_arr[3 * p + 2] = static_cast<int>((colors[p] >> 16) & 255u);
  }
}
