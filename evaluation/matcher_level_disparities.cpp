// The disparity behind each level of an 8-bit map that normalize_image scaled over a range.
#include <cstdint>
#include <limits>

#include "algorithms/algorithms.h"
#include "evaluation/evaluation.h"

namespace {

// The level that normalize_image gives disparity d.
int level_of(int d, int min_disparity, int max_disparity) {
  int level = 0;
  normalize_image(&d, &level, 1, min_disparity, max_disparity);
  return level;
}

}  // namespace

void matcher_level_disparities(int min_disparity, int max_disparity, float* table_arr) {
  const std::int64_t lo = min_disparity, hi = max_disparity;
  if (lo > hi || hi - lo > std::numeric_limits<int>::max()) {
    error_handler("matcher_level_disparities");
  }
  // The level never decreases with d (each step of the formula is monotonic), so the
  // disparities that give one level form a run. first[L] is the first d whose level is at
  // least L, hi + 1 when there is none; the run of level L is [first[L], first[L + 1]).
  std::int64_t first[257];
  first[256] = hi + 1;
  for (int level = 0; level < 256; ++level) {
    std::int64_t a = lo, b = hi + 1;
    while (a < b) {
      const std::int64_t mid = a + (b - a) / 2;
      if (level_of(static_cast<int>(mid), min_disparity, max_disparity) >= level) {
        b = mid;
      } else {
        a = mid + 1;
      }
    }
    first[level] = a;
  }
  for (int level = 0; level < 256; ++level) {
    const std::int64_t begin = first[level], end = first[level + 1];
    // No disparity of the range gives this level: the matcher never writes it.
    if (begin >= end) {
      table_arr[level] = std::numeric_limits<float>::infinity();
      continue;
    }
    // The mean of the run begin .. end - 1 (exactly the one disparity of a run of one).
    table_arr[level] = static_cast<float>(static_cast<double>(begin + end - 1) / 2.0);
  }
}
