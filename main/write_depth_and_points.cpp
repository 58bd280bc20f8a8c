// The depth map and point cloud of image 1 after a two-image run.
#include <cstddef>
#include <vector>

#include "depth/depth.h"
#include "main/image_pair_run.h"
#include "pfm/pfm.h"
#include "util/c_array.h"

// Converts image 1's integer disparities to float once and derives from them whichever of the two
// files was asked for.
void write_depth_and_points(int width, int height, const std::uint32_t* rgb1_arr,
                            const match_maps& maps, const image_pair_command& pair) {
  if (pair.depth_file.empty() && pair.ply_file.empty()) return;
  calibration calib = pair.calib;
  if (!pair.principal_point_given) {
    // The centre in pixel indices from 0: a width of 640 gives 319.5. Only the local copy of the
    // calibration changes.
    calib.cx = (width - 1) / 2.0;
    calib.cy = (height - 1) / 2.0;
  }
  const std::size_t n = elems(width, height);
  std::vector<float> disp(n);
  for (std::size_t k = 0; k < n; ++k) disp[k] = static_cast<float>(maps.disp1[k]);
  if (!pair.depth_file.empty()) {
    std::vector<float> depth(n);
    depth_of_disparity(width, height, disp.data(), calib, depth.data());
    write_float_arr_into_pfm(pair.depth_file.c_str(), depth.data(), width, height);
  }
  if (!pair.ply_file.empty()) {
    point_cloud points;
    // The left-right check limits the cloud only on request; a null mask stands for no such limit,
    // and the depth map above takes no mask at all.
    point_cloud_of_disparity(width, height, disp.data(), rgb1_arr,
                             pair.ply_consistent ? maps.occ1.data() : nullptr, calib, &points);
    write_point_cloud_into_ply(pair.ply_file.c_str(), points);
  }
}
