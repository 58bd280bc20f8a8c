// Packs an RGB image array the way the fast stages hold it.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/c_array.h"

bool pack_rgb_image(int width, int height, const int* rgb_arr, packed_image* out) {
  huge_page_array<std::uint32_t> rgb;
  if (!pack_colours(width, height, rgb_arr, &rgb)) return false;
  huge_page_array<std::int16_t> grad(elems(width, height));
  // The gray and gradient rows come from the plain functions, so they are the search's own
  // values.
  std::vector<int> gray_row(static_cast<std::size_t>(width));
  std::vector<double> grad_row(static_cast<std::size_t>(width));
  for (int i = 0; i < height; ++i) {
    int* row = const_cast<int*>(rgb_arr) + 3 * static_cast<std::size_t>(i) * width;
    rgb_to_grayscale(width, 1, row, gray_row.data());
    gradient_x(width, 1, gray_row.data(), grad_row.data());
    std::int16_t* out_row = grad.data() + static_cast<std::size_t>(i) * width;
    // Gradients are multiples of 0.5 in [-255, 255].
    for (int j = 0; j < width; ++j) out_row[j] = static_cast<std::int16_t>(grad_row[j] * 2.0);
  }
  out->rgb = std::move(rgb);
  out->grad = std::move(grad);
  return true;
}
