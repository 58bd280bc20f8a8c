// The disparity search kernel for any processor.
#include "algorithms/disparity_search_lanes.h"
#include "algorithms/fast.h"
#include "algorithms/search_kernel.h"

void disparity_search_kernel_portable(const disparity_search_job& job, int d_first, int d_last,
                                      double* best_sum_arr, int* best_d_arr) {
  search<4>(job, d_first, d_last, best_sum_arr, best_d_arr);
}
