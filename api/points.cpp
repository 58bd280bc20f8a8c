// stereo::points: the coloured points of the left image.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "depth/depth.h"
#include "stereo_toolkit/stereo.h"

namespace {

// Turns a disparity map and its image into coloured points. All four public overloads end in
// points_of, which checks the inputs, converts them to the forms point_cloud_of_disparity takes
// and moves the result into the public type. Integer maps pass through float_map_of first, and a
// null occlusion pointer means that no occlusion map was given.
stereo::point_cloud points_of(const stereo::float_map& disparity, const stereo::rgb_image& image,
                              const stereo::calibration& calib,
                              const stereo::gray_image* occlusion) {
  stereo_api::check_map("disparity", disparity);
  stereo_api::check_image("image", image);
  auto same_size = [&](const char* name, int width, int height) {
    if (width != disparity.width || height != disparity.height) {
      throw stereo::error(std::string(name) + " is " + std::to_string(width) + " x " +
                          std::to_string(height) + " but the disparity map is " +
                          std::to_string(disparity.width) + " x " +
                          std::to_string(disparity.height) + "; they must have the same size");
    }
  };
  // The sizes must agree before raw pointers are handed on, because point_cloud_of_disparity is
  // given a single width and height for all its arrays.
  same_size("the image", image.width, image.height);
  std::vector<int> occ;
  if (occlusion != nullptr) {
    same_size("the occlusion map", occlusion->width, occlusion->height);
    // Matching width and height fields say nothing about how many samples the vector holds, so the
    // count is compared too.
    if (occlusion->data.size() != disparity.data.size()) {
      throw stereo::error("the occlusion map holds " + std::to_string(occlusion->data.size()) +
                          " values, not " + std::to_string(disparity.data.size()));
    }
    // The samples are widened to int. occ is declared outside this block so that its buffer is
    // still alive when occ.data() is passed on below.
    occ.assign(occlusion->data.begin(), occlusion->data.end());
  }
  const ::calibration c = stereo_api::calibration_of(calib);
  const page_array<std::uint32_t> rgb = stereo_api::packed_colors(image);
  ::point_cloud cloud;
  point_cloud_of_disparity(disparity.width, disparity.height, disparity.data.data(), rgb.data(),
                           occlusion != nullptr ? occ.data() : nullptr, c, &cloud);
  stereo::point_cloud result;
  result.xyz = std::move(cloud.xyz);
  result.rgb = std::move(cloud.rgb);
  return result;
}

// Nothing is checked here, since points_of runs its checks on the copy.
stereo::float_map float_map_of(const stereo::disparity_map& disparity) {
  stereo::float_map values;
  values.width = disparity.width;
  values.height = disparity.height;
  values.data.assign(disparity.data.begin(), disparity.data.end());
  return values;
}

}  // namespace

namespace stereo {

point_cloud points(const float_map& disparity, const rgb_image& image, const calibration& calib) {
  return points_of(disparity, image, calib, nullptr);
}

point_cloud points(const float_map& disparity, const rgb_image& image, const calibration& calib,
                   const gray_image& occlusion) {
  return points_of(disparity, image, calib, &occlusion);
}

point_cloud points(const disparity_map& disparity, const rgb_image& image,
                   const calibration& calib) {
  // The temporary float map lives until the call returns, so the reference points_of holds stays
  // valid.
  return points_of(float_map_of(disparity), image, calib, nullptr);
}

point_cloud points(const disparity_map& disparity, const rgb_image& image, const calibration& calib,
                   const gray_image& occlusion) {
  return points_of(float_map_of(disparity), image, calib, &occlusion);
}

}  // namespace stereo
