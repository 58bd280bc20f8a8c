// Adds one tally to another: the figures of several maps taken together.
#include "evaluation/evaluation.h"

void add_disparity_error_tally(const disparity_error_tally* ptally, disparity_error_tally* ptotal) {
  const disparity_error_tally& t = *ptally;
  disparity_error_tally& total = *ptotal;
  total.scored += t.scored;
  total.missing += t.missing;
  total.d1_bad += t.d1_bad;
  for (int b = 0; b < kBadThresholdCount; ++b) total.bad[b] += t.bad[b];
  total.sum_abs += t.sum_abs;
  total.sum_squared += t.sum_squared;
  total.errors.insert(total.errors.end(), t.errors.begin(), t.errors.end());
}
