// Packs an RGB image array the way the fast stages hold it.
#include <cstdint>
#include <utility>

#include "algorithms/fast.h"
#include "util/c_array.h"

bool pack_rgb_image(int width, int height, const int* rgb_arr, packed_image* out) {
  packed_image image;
  if (!pack_colours(width, height, rgb_arr, &image.rgb)) return false;
  image.grad.reset(elems(width, height));
  pack_gradients(width, height, image.rgb.data(), image.grad.data());
  *out = std::move(image);
  return true;
}
