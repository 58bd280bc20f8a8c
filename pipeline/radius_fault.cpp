// Refuses a negative radius and one whose window (2 radius + 1)^2 would not fit an int.
#include <string>

#include "pipeline/pipeline.h"

std::string radius_fault(const char* name, int radius) {
  if (radius < 0) {
    return std::string(name) + " must be 0 or more (got " + std::to_string(radius) + ")";
  }
  if (radius > max_window_radius) {
    return std::string(name) + " " + std::to_string(radius) + " is too large (at most " +
           std::to_string(max_window_radius) + ")";
  }
  return "";
}
