// The warning of a run whose maps mostly disagree.
#include <cstddef>
#include <cstdio>

#include "main/image_pair_run.h"

// Counts the pixels marked 255 and warns on standard error when they are fewer than half.
void warn_of_low_consistency(const page_array<int>& occ_arr) {
  std::size_t consistent = 0;
  for (std::size_t k = 0; k < occ_arr.size(); ++k) consistent += occ_arr[k] == 255 ? 1 : 0;
  // Exactly half stays silent, and an empty map returns here, before the division by its size.
  if (2 * consistent >= occ_arr.size()) return;
  std::fflush(stdout);
  std::fprintf(stderr,
               "tolvane: warning: only %.1f %% of image 1's pixels passed the left-right check; "
               "the images may be swapped, the disparity range wrong, or the pair not "
               "rectified\n",
               100.0 * static_cast<double>(consistent) / static_cast<double>(occ_arr.size()));
}
