// Bad-pixel rates, mean absolute and RMS error of a disparity map against its ground truth.
#include <cmath>
#include <limits>

#include "evaluation/evaluation.h"
#include "util/c_array.h"

void score_disparity_arr(int width, int height, const float* est_arr, const float* gt_arr,
                         const int* mask_arr, disparity_scores* pscores) {
  long long scored = 0, missing = 0;
  long long bad[kBadThresholdCount] = {};
  double sum_abs = 0.0, sum_squared = 0.0;
  const std::size_t n = elems(width, height);
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(gt_arr[k]) || (mask_arr != nullptr && mask_arr[k] == 0)) continue;
    ++scored;
    if (!std::isfinite(est_arr[k])) {
      // A pixel without an estimate is bad at every threshold.
      ++missing;
      for (long long& count : bad) ++count;
      continue;
    }
    const double error =
        std::fabs(static_cast<double>(est_arr[k]) - static_cast<double>(gt_arr[k]));
    for (int t = 0; t < kBadThresholdCount; ++t) {
      if (error > kBadThresholds[t]) ++bad[t];
    }
    sum_abs += error;
    sum_squared += error * error;
  }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto percent = [scored, nan](long long count) {
    return scored == 0 ? nan : 100.0 * static_cast<double>(count) / static_cast<double>(scored);
  };
  const long long with_estimate = scored - missing;
  disparity_scores s;
  s.scored_pixels = scored;
  for (int t = 0; t < kBadThresholdCount; ++t) s.bad_percent[t] = percent(bad[t]);
  s.mean_abs_error = with_estimate == 0 ? nan : sum_abs / static_cast<double>(with_estimate);
  s.rms_error =
      with_estimate == 0 ? nan : std::sqrt(sum_squared / static_cast<double>(with_estimate));
  s.without_estimate_percent = percent(missing);
  *pscores = s;
}
