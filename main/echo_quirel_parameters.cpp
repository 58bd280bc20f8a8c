// The echo lines of quirel's six entries.
#include <cstdio>

#include "main/image_pair_run.h"

// Prints quirel's entries on standard output, one "label = value" line each in a fixed order; the
// sigmas go through %g, so 10.0 shows as 10.
void echo_quirel_parameters(const quirel_parameters& p) {
  std::printf("reference image = %s\n", p.filename_image.c_str());
  std::printf("disparity map = %s\n", p.filename_disp.c_str());
  std::printf("radius = %d\n", p.radius);
  std::printf("sigma_space = %g\n", p.sigma_space);
  std::printf("sigma_color = %g\n", p.sigma_color);
  std::printf("smoothed disparity map = %s\n", p.filename_disp_smooth.c_str());
}
