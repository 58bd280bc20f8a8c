// stereo::depth: the depth map of a disparity map.
#include "depth/depth.h"

#include <vector>

#include "api/api.h"
#include "stereo_toolkit/stereo.h"

namespace stereo {

float_map depth(const float_map& disparity, const calibration& calib) {
  // Both checks come before the allocation, and a bad map is reported ahead of a bad calibration.
  stereo_api::check_map("disparity", disparity);
  const ::calibration c = stereo_api::calibration_of(calib);
  float_map z;
  z.width = disparity.width;
  z.height = disparity.height;
  z.data.resize(disparity.data.size());
  depth_of_disparity(disparity.width, disparity.height, disparity.data.data(), c, z.data.data());
  return z;
}

// Widens nothing but the value type: the data keeps its length, so a map whose size and data
// disagree is still refused by the float overload.
float_map depth(const disparity_map& disparity, const calibration& calib) {
  float_map values;
  values.width = disparity.width;
  values.height = disparity.height;
  values.data.assign(disparity.data.begin(), disparity.data.end());
  return depth(values, calib);
}

}  // namespace stereo
