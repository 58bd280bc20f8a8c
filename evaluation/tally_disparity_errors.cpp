// Adds the errors of a disparity map against its ground truth to a running tally.
#include <cmath>

#include "evaluation/evaluation.h"
#include "util/c_array.h"

void tally_disparity_errors(int width, int height, const float* est_arr, const float* gt_arr,
                            const int* mask_arr, int min_mask_value,
                            disparity_error_tally* ptally) {
  disparity_error_tally& t = *ptally;
  const std::size_t n = elems(width, height);
  t.errors.reserve(t.errors.size() + n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(gt_arr[k]) || (mask_arr != nullptr && mask_arr[k] < min_mask_value)) {
      continue;
    }
    ++t.scored;
    if (!std::isfinite(est_arr[k])) {
      // A pixel without an estimate is bad at every threshold.
      ++t.missing;
      ++t.d1_bad;
      for (long long& count : t.bad) ++count;
      continue;
    }
    const double truth = static_cast<double>(gt_arr[k]);
    const double error = std::fabs(static_cast<double>(est_arr[k]) - truth);
    for (int b = 0; b < kBadThresholdCount; ++b) {
      if (error > kBadThresholds[b]) ++t.bad[b];
    }
    if (error > kD1AbsoluteBound && error > kD1RelativeBound * std::fabs(truth)) ++t.d1_bad;
    t.sum_abs += error;
    t.sum_squared += error * error;
    t.errors.push_back(error);
  }
}
