// The disparity search with the fastest kernel of this processor.
#include "algorithms/fast.h"

void compute_disparity_map_fast(int width, int height, int* I1_arr, int* I2_arr, int min_d,
                                int max_d, int radius, double alpha, double max_cost_color,
                                double max_cost_gradient, int* disp_arr, int threads,
                                progress_meter* progress) {
  compute_disparity_map_with_kernel(best_search_kernel(), width, height, I1_arr, I2_arr, min_d,
                                    max_d, radius, alpha, max_cost_color, max_cost_gradient,
                                    disp_arr, threads, progress);
}
