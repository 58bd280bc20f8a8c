// The bound beyond which a window sum cannot win against another, once for every kernel: in
// doubles, and in the vectors of a kernel's instruction set lane by lane with the same operations.
#ifndef ALGORITHMS_REJECT_THRESHOLD_H
#define ALGORITHMS_REJECT_THRESHOLD_H

#ifndef STEREO_ISA
#error "a kernel file defines STEREO_ISA, its instruction set's namespace, before this"
#endif

#include <cmath>

namespace STEREO_ISA {
namespace {

// The operations of reject_threshold on plain doubles.
struct scalar_ops {
  using vec = double;
  static double set1(double x) { return x; }
  static double add(double a, double b) { return a + b; }
  static double mul(double a, double b) { return a * b; }
  static double abs(double a) { return std::fabs(a); }
};

// Lanes whose aggregated cost could reach the best so far: a window sum above the threshold
// divides to a strictly larger cost, whatever the pixel count. The relative margin is far above
// the rounding of two divisions; the absolute one covers quotients that end subnormal. Ops: the
// vector operations set1, add, mul and abs of a kernel (scalar_ops for doubles).
template <class Ops>
inline typename Ops::vec reject_threshold_of(typename Ops::vec best_sum) {
  return Ops::add(best_sum,
                  Ops::add(Ops::mul(Ops::abs(best_sum), Ops::set1(0x1p-40)), Ops::set1(0x1p-900)));
}

inline double reject_threshold(double best_sum) {
  return reject_threshold_of<scalar_ops>(best_sum);
}

}  // namespace
}  // namespace STEREO_ISA

#endif  // ALGORITHMS_REJECT_THRESHOLD_H
