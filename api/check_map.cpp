// Refuses a map whose size the stages cannot index, whose data does not match its size or
// whose values leave its range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/api.h"
#include "util/image_size.h"

namespace stereo_api {

// Checks the size, then the number of values, then each value, and throws at the first failure.
// The order matters, since the later steps compute with a width and height that the first has
// accepted.
void check_map(const char* name, const stereo::disparity_map& map, int min_d, int max_d) {
  if (!image_size_fits(map.width, map.height)) {
    throw stereo::error(std::string(name) + ": " + unsupported_size_text(map.width, map.height));
  }
  // Widened first, so the product is taken in 64 bits and not in int.
  const std::uint64_t values = static_cast<std::uint64_t>(map.width) * map.height;
  if (map.data.size() != values) {
    throw stereo::error(std::string(name) + ": a " + std::to_string(map.width) + " x " +
                        std::to_string(map.height) + " map holds " + std::to_string(values) +
                        " values, not " + std::to_string(map.data.size()));
  }
  for (std::size_t p = 0; p < map.data.size(); ++p) {
    const int d = map.data[p];
    if (d < min_d || d > max_d) {
      // A value exists here, so width is not 0. Values lie row by row: at width 5, p = 13 is row
      // 2, column 3.
      const std::size_t width = static_cast<std::size_t>(map.width);
      throw stereo::error(std::string(name) + ": the value " + std::to_string(d) + " at row " +
                          std::to_string(p / width) + ", column " + std::to_string(p % width) +
                          " lies outside the disparity range " + std::to_string(min_d) + " .. " +
                          std::to_string(max_d));
    }
  }
}

}  // namespace stereo_api
