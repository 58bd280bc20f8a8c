// Refuses a sigma whose square is 0 or not finite.
#include <cmath>
#include <cstdio>
#include <string>

#include "pipeline/pipeline.h"

std::string sigma_fault(const char* name, double sigma) {
  const double square = sigma * sigma;
  if (square == 0.0 || !std::isfinite(square)) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%g", sigma);
    return std::string(name) + " must have a non-zero, finite square (got " + shown + ")";
  }
  return "";
}
