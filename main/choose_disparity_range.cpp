// The range of a two-image run without one, estimated from its images.
#include <cstdio>
#include <string>

#include "algorithms/disparity_range.h"
#include "main/image_pair_run.h"

bool choose_disparity_range(int width, int height, const std::uint32_t* rgb1_arr,
                            const std::uint32_t* rgb2_arr, thread_pool& pool,
                            tolvane_parameters* p) {
  int min_d = 0, max_d = 0;
  const std::string refusal =
      estimate_disparity_range(width, height, rgb1_arr, rgb2_arr, pool, &min_d, &max_d);
  if (!refusal.empty()) {
    std::printf("Error: %s\n", refusal.c_str());
    return false;
  }
  p->min_d1 = min_d;
  p->max_d1 = max_d;
  std::printf("disparity range for image 1 = %d %d (estimated)\n", min_d, max_d);
  // Image 1 is the left image: its disparities are 0 or more. A range mostly below 0 comes from
  // a pair given right image first.
  if (static_cast<long long>(min_d) + max_d < 0) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "tolvane: warning: the estimated disparity range %d %d is negative: the images "
                 "are probably swapped (give the left image first)\n",
                 min_d, max_d);
  }
  echo_tolvane_parameters(*p);
  return true;
}
