// The bound beyond which a window sum cannot win against another.
#ifndef ALGORITHMS_REJECT_THRESHOLD_H
#define ALGORITHMS_REJECT_THRESHOLD_H

#include <cmath>

// Local to each including file, like the kernels' helpers: files built for different
// instruction sets must never share an out-of-line copy.
namespace {

// Lanes whose aggregated cost could reach the best so far: a window sum above the threshold
// divides to a strictly larger cost, whatever the pixel count. The relative margin is far above
// the rounding of two divisions; the absolute one covers quotients that end subnormal.
inline double reject_threshold(double best_sum) {
  return best_sum + (std::fabs(best_sum) * 0x1p-40 + 0x1p-900);
}

}  // namespace

#endif  // ALGORITHMS_REJECT_THRESHOLD_H
