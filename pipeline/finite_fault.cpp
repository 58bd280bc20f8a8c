// Refuses a value that is infinite or not a number.
#include <cmath>
#include <cstdio>
#include <string>

#include "pipeline/pipeline.h"

std::string finite_fault(const char* name, double value) {
  if (!std::isfinite(value)) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%g", value);
    return std::string(name) + " must be a finite number (got " + shown + ")";
  }
  return "";
}
