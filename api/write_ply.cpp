// stereo::write_ply: coloured points as a binary PLY file.
#include <string>
#include <utility>

#include "api/api.h"
#include "depth/depth.h"
#include "stereo_toolkit/stereo.h"
#include "util/image_error.h"

namespace stereo {

// Checks that the cloud is well formed, copies it into the internal type and writes it, turning an
// image_error into the public file_error.
void write_ply(const std::string& path, const point_cloud& cloud) {
  if (path.find('\0') != std::string::npos) throw file_error("the file name holds a NUL byte");
  // Two points need 6 coordinates and 6 colour samples. An empty cloud passes, as 0 is a multiple
  // of 3.
  if (cloud.xyz.size() % 3 != 0 || cloud.rgb.size() != cloud.xyz.size()) {
    throw error("a point cloud holds 3 coordinates and 3 colour samples a point; got " +
                std::to_string(cloud.xyz.size()) + " coordinates and " +
                std::to_string(cloud.rgb.size()) + " colour samples");
  }
  ::point_cloud points;
  points.xyz = cloud.xyz;
  points.rgb = cloud.rgb;
  try {
    write_point_cloud_into_ply(path.c_str(), points);
  } catch (const image_error& e) {
    throw file_error(e.what());
  }
}

}  // namespace stereo
