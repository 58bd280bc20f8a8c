// Refuses a float map whose size the stages cannot index or whose data does not match its size.
#include <cstdint>
#include <string>

#include "api/api.h"
#include "util/image_size.h"

namespace stereo_api {

void check_map(const char* name, const stereo::float_map& map) {
  if (!image_size_fits(map.width, map.height)) {
    throw stereo::error(std::string(name) + ": " + unsupported_size_text(map.width, map.height));
  }
  const std::uint64_t values = static_cast<std::uint64_t>(map.width) * map.height;
  if (map.data.size() != values) {
    throw stereo::error(std::string(name) + ": a " + std::to_string(map.width) + " x " +
                        std::to_string(map.height) + " map holds " + std::to_string(values) +
                        " values, not " + std::to_string(map.data.size()));
  }
}

}  // namespace stereo_api
