// The sub-pixel offset of a winner-takes-all disparity from the aggregated costs beside it.
#include <cmath>

#include "algorithms/algorithms.h"

double subpixel_offset(double cost_below, double cost, double cost_above) {
  // The parabola through (-1, cost_below), (0, cost), (1, cost_above); NaN neighbours (the ends
  // of the range) and a flat or concave triple leave the whole disparity.
  const double curvature = (cost_below - cost) + (cost_above - cost);
  if (!(curvature > 0.0) || std::isnan(cost_below) || std::isnan(cost_above)) return 0.0;
  const double vertex = (cost_below - cost_above) / (2.0 * curvature);
  if (vertex > 0.5) return 0.5;
  if (vertex < -0.5) return -0.5;
  return vertex;
}
