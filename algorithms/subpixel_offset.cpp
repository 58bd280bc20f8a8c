// The vertex of the parabola through three aggregated costs, the sub-pixel part of a disparity.
#include <cmath>

#include "algorithms/algorithms.h"

double subpixel_offset(double cost_below, double cost, double cost_above) {
  // The parabola through (-1, cost_below), (0, cost) and (1, cost_above); this order of
  // operations is the one the results follow.
  const double curvature = (cost_below - (2.0 * cost)) + cost_above;
  if (!(curvature > 0.0) || !std::isfinite(curvature)) return 0.0;
  const double offset = (cost_below - cost_above) / (2.0 * curvature);
  if (!(offset >= -0.5)) return -0.5;
  if (!(offset <= 0.5)) return 0.5;
  return offset;
}
