// The figures of a tally: rates, mean and RMS error, D1 and the error percentiles.
#include <algorithm>
#include <cmath>
#include <limits>

#include "evaluation/evaluation.h"

void disparity_scores_of_tally(disparity_error_tally* ptally, disparity_scores* pscores) {
  disparity_error_tally& t = *ptally;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const long long scored = t.scored;
  auto percent = [scored, nan](long long count) {
    return scored == 0 ? nan : 100.0 * static_cast<double>(count) / static_cast<double>(scored);
  };
  const long long with_estimate = scored - t.missing;
  disparity_scores s;
  s.scored_pixels = scored;
  for (int b = 0; b < kBadThresholdCount; ++b) s.bad_percent[b] = percent(t.bad[b]);
  s.mean_abs_error = with_estimate == 0 ? nan : t.sum_abs / static_cast<double>(with_estimate);
  s.rms_error =
      with_estimate == 0 ? nan : std::sqrt(t.sum_squared / static_cast<double>(with_estimate));
  s.without_estimate_percent = percent(t.missing);
  s.d1_percent = percent(t.d1_bad);

  // Nearest rank, in integers: rank = ceil(p * n / 100), from 1. The percentiles rise, so each
  // selection only needs the part after the previous one.
  const long long n = static_cast<long long>(t.errors.size());
  auto from = t.errors.begin();
  for (int p = 0; p < kPercentileCount; ++p) {
    if (n == 0) {
      s.abs_error_percentile[p] = nan;
      continue;
    }
    const long long rank = (kPercentiles[p] * n + 99) / 100;
    const auto at = t.errors.begin() + (rank - 1);
    std::nth_element(from, at, t.errors.end());
    s.abs_error_percentile[p] = *at;
    from = at;
  }
  *pscores = s;
}
