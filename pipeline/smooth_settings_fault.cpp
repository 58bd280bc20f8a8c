// Checks the smoother's settings in the order of its parameter file.
#include <string>

#include "pipeline/pipeline.h"

std::string smooth_settings_fault(int radius, double sigma_space, double sigma_color) {
  std::string fault = radius_fault("radius", radius);
  if (fault.empty()) fault = sigma_fault("sigma_space", sigma_space);
  if (fault.empty()) fault = sigma_fault("sigma_color", sigma_color);
  return fault;
}
