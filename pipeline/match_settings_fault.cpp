// Checks the stereo matcher's settings in the order of its parameter file.
#include <cmath>
#include <string>

#include "pipeline/pipeline.h"

std::string match_settings_fault(const match_settings& s) {
  std::string fault = disparity_range_fault("min disparity for image 1",
                                            "max disparity for image 1", s.min_d1, s.max_d1);
  if (fault.empty()) fault = radius_fault("radius", s.radius);
  if (fault.empty()) fault = finite_fault("alpha", s.alpha);
  if (fault.empty()) fault = finite_fault("truncation (color)", s.max_cost_color);
  if (fault.empty()) fault = finite_fault("truncation (gradient)", s.max_cost_gradient);
  if (!fault.empty()) return fault;
  // The initial best cost is 1e32: a larger matching cost could never win.
  const double largest_cost =
      std::fabs(s.max_cost_color * (1.0 - s.alpha)) + std::fabs(s.max_cost_gradient * s.alpha);
  if (!(largest_cost <= 1e32)) {
    return "truncations too large: |truncation (color) x (1 - alpha)| + |truncation (gradient) x "
           "alpha| must be at most 1e+32";
  }
  fault = radius_fault("radius to smooth occlusions", s.radius_smooth);
  if (fault.empty()) fault = sigma_fault("sigma_space", s.sigma_space);
  if (fault.empty()) fault = sigma_fault("sigma_color", s.sigma_color);
  return fault;
}
