// The echo lines of tolvane's sixteen entries.
#include <cstdio>

#include "main/image_pair_run.h"

// Prints tolvane's entries on standard output as "label = value" lines in a fixed order, leaving p
// unchanged. An empty file name leaves its line blank after the equals sign.
void echo_tolvane_parameters(const tolvane_parameters& p) {
  std::printf("image 1 = %s\n", p.filename1.c_str());
  std::printf("image 2 = %s\n", p.filename2.c_str());
  std::printf("min disparity for image 1 = %d\n", p.min_d1);
  std::printf("max disparity for image 1 = %d\n", p.max_d1);
  std::printf("disparity map for image 1 = %s\n", p.filename_disp1.c_str());
  std::printf("disparity map for image 2 = %s\n", p.filename_disp2.c_str());
  std::printf("occluded pixel map for image 1 = %s\n", p.filename_occ1.c_str());
  std::printf("occluded pixel map for image 2 = %s\n", p.filename_occ2.c_str());
  std::printf("radius = %d\n", p.radius);
  // %g keeps at most six significant digits and drops trailing zeros: 0.90 prints as 0.9,
  // 0.1234567 as 0.123457.
  std::printf("alpha = %g\n", p.alpha);
  std::printf("truncation (color) = %g\n", p.max_cost_color);
  std::printf("truncation (gradient) = %g\n", p.max_cost_gradient);
  std::printf("disparity tolerance = %d\n", p.disp_tol);
  std::printf("radius to smooth occlusions = %d\n", p.radius_smooth);
  std::printf("sigma_space = %g\n", p.sigma_space);
  std::printf("sigma_color = %g\n", p.sigma_color);
}
