// stereo::normalize: a map's 8-bit levels as the programs write them.
#include <cstdint>
#include <vector>

#include "algorithms/fast.h"
#include "api/api.h"
#include "pipeline/pipeline.h"
#include "stereo_toolkit/stereo.h"

namespace stereo {

// Checks the range itself, then the map against it, and only then scales the values into a new
// image of the same size, so the fast routine meets no value outside min_disparity ..
// max_disparity.
gray_image normalize(const disparity_map& map, int min_disparity, int max_disparity) {
  stereo_api::refuse_fault(
      disparity_range_fault("min disparity", "max disparity", min_disparity, max_disparity));
  stereo_api::check_map("map", map, min_disparity, max_disparity);
  gray_image levels{map.width, map.height, std::vector<std::uint8_t>(map.data.size())};
  normalize_image_fast(map.data.data(), levels.data.data(), map.data.size(), min_disparity,
                       max_disparity);
  return levels;
}

}  // namespace stereo
