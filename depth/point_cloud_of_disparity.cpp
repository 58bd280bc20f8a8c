// The coloured points of image 1 from its disparities and the calibration.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "depth/depth.h"
#include "util/c_array.h"

void point_cloud_of_disparity(int width, int height, const float* disp_arr,
                              const std::uint32_t* rgb_arr, const int* occ_arr,
                              const calibration& calib, point_cloud* out) {
  const double numerator = calib.baseline * calib.focal;
  point_cloud points;
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const std::size_t p = elems(i, width) + static_cast<std::size_t>(j);
      if (occ_arr != nullptr && occ_arr[p] != 255) continue;
      const float d = disp_arr[p];
      const double denominator = static_cast<double>(d) + calib.doffs;
      if (!std::isfinite(d) || !(denominator > 0)) continue;
      const double z = numerator / denominator;
      // The depth map holds Z as a float: a pixel whose float depth is infinite has no point.
      if (!std::isfinite(static_cast<float>(z))) continue;
      points.xyz.push_back(static_cast<float>(((j - calib.cx) * z) / calib.focal));
      points.xyz.push_back(static_cast<float>(((i - calib.cy) * z) / calib.focal));
      points.xyz.push_back(static_cast<float>(z));
      const std::uint32_t c = rgb_arr[p];
      points.rgb.push_back(static_cast<std::uint8_t>(c));
      points.rgb.push_back(static_cast<std::uint8_t>(c >> 8));
      points.rgb.push_back(static_cast<std::uint8_t>(c >> 16));
    }
  }
  *out = std::move(points);
}
