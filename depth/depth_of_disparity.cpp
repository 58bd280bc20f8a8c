// The depth of each pixel from its disparity: Z = B f / (d + doffs).
#include <cmath>
#include <cstddef>
#include <limits>

#include "depth/depth.h"
#include "util/c_array.h"

void depth_of_disparity(int width, int height, const float* disp_arr, const calibration& calib,
                        float* depth_arr) {
  // With B = 100, f = 1000, doffs = 10 and d = 40 this is 100000, and the depth 100000 / 50 =
  // 2000.
  const double numerator = calib.baseline * calib.focal;
  const std::size_t n = elems(width, height);
  for (std::size_t p = 0; p < n; ++p) {
    const float d = disp_arr[p];
    const double denominator = static_cast<double>(d) + calib.doffs;
    // d is tested by itself because an infinite d would pass denominator > 0 and give depth 0.
    depth_arr[p] = std::isfinite(d) && denominator > 0 ? static_cast<float>(numerator / denominator)
                                                       : std::numeric_limits<float>::infinity();
  }
}
