// Checks the values of a calibration given one by one.
#include <cmath>
#include <sstream>
#include <string>

#include "depth/depth.h"

namespace {

// The stream keeps its default six significant digits, so a refusal may show a rounded value:
// 1234.5678 appears as 1234.57.
std::string text_of(double value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

}  // namespace

// Reports the first fault in the order tested. The isfinite tests are needed beside the
// comparisons because +inf is above 0. ndisp, width and height are not looked at.
std::string calibration_fault(const calibration& calib) {
  if (!std::isfinite(calib.focal) || !(calib.focal > 0)) {
    return "focal length must be a finite number above 0 (got " + text_of(calib.focal) + ")";
  }
  if (!std::isfinite(calib.baseline) || !(calib.baseline > 0)) {
    return "baseline must be a finite number above 0 (got " + text_of(calib.baseline) + ")";
  }
  if (!std::isfinite(calib.doffs)) {
    return "doffs must be a finite number (got " + text_of(calib.doffs) + ")";
  }
  if (!std::isfinite(calib.cx) || !std::isfinite(calib.cy)) {
    return "principal point must be finite (got " + text_of(calib.cx) + " " + text_of(calib.cy) +
           ")";
  }
  return "";
}
