// Packs an image's 8-bit samples one word a pixel, R | G << 8 | B << 16.
#include <cstddef>
#include <cstdint>

#include "api/api.h"
#include "util/c_array.h"

namespace stereo_api {

page_array<std::uint32_t> packed_colors(const stereo::rgb_image& image) {
  const std::size_t n = elems(image.width, image.height);
  page_array<std::uint32_t> rgb(n);
  const std::uint8_t* s = image.data.data();
  for (std::size_t p = 0; p < n; ++p) {
    rgb[p] = static_cast<std::uint32_t>(s[3 * p]) | static_cast<std::uint32_t>(s[3 * p + 1]) << 8 |
             static_cast<std::uint32_t>(s[3 * p + 2]) << 16;
  }
  return rgb;
}

}  // namespace stereo_api
