// Bad-pixel rates, mean absolute and RMS error, D1 and error percentiles of a disparity map
// against its ground truth.
#include "evaluation/evaluation.h"

void score_disparity_arr(int width, int height, const float* est_arr, const float* gt_arr,
                         const int* mask_arr, int min_mask_value, disparity_scores* pscores) {
  disparity_error_tally tally;
  tally_disparity_errors(width, height, est_arr, gt_arr, mask_arr, min_mask_value, &tally);
  disparity_scores_of_tally(&tally, pscores);
}
