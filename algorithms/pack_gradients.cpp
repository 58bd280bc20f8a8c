// The doubled horizontal gradients of a packed image's gray levels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/c_array.h"

void pack_gradients(int width, int height, const std::uint32_t* rgb_arr, std::int16_t* grad_arr) {
  // The gray and gradient rows come from the plain functions, so they are the search's own
  // values.
  std::vector<int> rgb_row(3 * static_cast<std::size_t>(width));
  std::vector<int> gray_row(static_cast<std::size_t>(width));
  std::vector<double> grad_row(static_cast<std::size_t>(width));
  for (int i = 0; i < height; ++i) {
    unpack_colors(width, 1, rgb_arr + static_cast<std::size_t>(i) * width,
                   rgb_row.data());
    rgb_to_grayscale(width, 1, rgb_row.data(), gray_row.data());
    gradient_x(width, 1, gray_row.data(), grad_row.data());
    std::int16_t* out = grad_arr + static_cast<std::size_t>(i) * width;
    // Gradients are multiples of 0.5 in [-255, 255].
    for (int j = 0; j < width; ++j) out[j] = static_cast<std::int16_t>(grad_row[j] * 2.0);
  }
}
