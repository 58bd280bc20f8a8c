// Refuses an empty disparity range and one reaching beyond +-max_abs_disparity.
#include <string>

#include "pipeline/pipeline.h"

// Returns the text of the first rule that a range breaks, or an empty string; as the ends are
// known to be in order by the second test, checking min_d from below and max_d from above is
// enough.
std::string disparity_range_fault(const char* min_name, const char* max_name, int min_d,
                                  int max_d) {
  if (min_d > max_d) {
    return std::string(min_name) + " (" + std::to_string(min_d) + ") is larger than " + max_name +
           " (" + std::to_string(max_d) + ")";
  }
  if (min_d < -max_abs_disparity || max_d > max_abs_disparity) {
    return "disparities must lie within -" + std::to_string(max_abs_disparity) + " .. " +
           std::to_string(max_abs_disparity);
  }
  return "";
}
