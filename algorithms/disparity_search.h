// One disparity map's search, shared by the workers that join it, and the bound on their number.
#ifndef ALGORITHMS_DISPARITY_SEARCH_H
#define ALGORITHMS_DISPARITY_SEARCH_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/fast.h"
#include "algorithms/search_kernel.h"
#include "util/page_memory.h"
#include "util/progress.h"

// The most workers that the searches of `maps` disparity maps running at once may have in all:
// every worker holds a ring of table rows (min(2 radius + 2, height) rows of up to kSearchGroup
// doubles a pixel, or four rows where those would pass 16 MB), and the rings together stay
// within 48 bytes a pixel of the image, so that a small image searched on many threads needs no
// more memory than the plain search. Each map has one worker at least.
int search_workers_within_memory(int width, int height, int radius, int maps);

// One disparity map's search, what compute_disparity_map leaves in disp_arr, shared by
// workers that may join while it runs: each worker claims groups of kSearchGroup disparities as
// it comes free, and all of them keep their bests in one pair of arrays (disp_arr and a window
// sum a pixel), group after group down the image (see row_gate). A worker holds only its own
// ring of table rows. `workers`: how many are expected to search at once, which sets the size of
// the first group (see kFirstGroup); any number may come. The workers are run by the caller (on
// a pool's loop, say), and every work() must have returned before finish() or the destructor.
// The images and disp_arr must outlive it.
class disparity_search {
 public:
  disparity_search(search_kernel kernel, int width, int height, const std::uint32_t* rgb1_arr,
                   const std::int16_t* grad1_arr, const std::uint32_t* rgb2_arr,
                   const std::int16_t* grad2_arr, int min_d, int max_d, int radius, double alpha,
                   double max_cost_color, double max_cost_gradient, int* disp_arr,
                   progress_meter* progress = nullptr, int workers = 1);
  disparity_search(const disparity_search&) = delete;
  disparity_search& operator=(const disparity_search&) = delete;

  // Before any work(): the search also keeps the window sums beside each pixel's winner and
  // leaves in offset_arr (width x height, outliving the search) each pixel's sub-pixel offset
  // from its winner, subpixel_offset of the aggregated costs at winner - 1, winner and
  // winner + 1 (0 where nothing won): complete when a work() says the map is, or after finish()
  // for an empty range.
  void keep_offsets(double* offset_arr);
  // One worker on this thread: searches groups until none is left; returns at once when none is
  // left. True for one call only, the first to end once the map is complete (the search neither
  // abandoned nor failed). A worker's failure abandons the search (the others end after the
  // group they are on) and is thrown on.
  bool work();
  // True when the range is empty: no group to search, and the map complete after finish().
  bool empty() const { return groups_ == 0; }
  // After every worker has returned: with an empty range marks every pixel "nothing won",
  // leaves the offsets when asked for (keep_offsets), and gives back the window sums. The map is
  // complete when some work() said so, or the range is empty.
  void finish();
  // Leaves every group not yet claimed unsearched: the workers return after the group they are
  // on. The map is then incomplete. Any thread may call it.
  void abandon() noexcept;

 private:
  // The offsets of the complete map, from the sums beside each best.
  void make_offsets();

  search_kernel kernel_;
  int min_d_, max_d_;
  int* disp_arr_;
  std::vector<double> color_term_;     // min(max_cost_color, s / 3.0) * (1 - alpha), s = 0..765
  std::vector<double> gradient_term_;  // min(max_cost_gradient, k * 0.5) * alpha, k = 0..1020
  disparity_search_job job_{};
  std::atomic<long long> next_group_{0};
  long long groups_ = 0;
  std::unique_ptr<group_progress[]> group_rows_;
  page_array<double> best_sum_;  // the window sum of each pixel's best so far
  // With keep_offsets: the sums beside each best, and where the offsets go.
  double* offset_arr_ = nullptr;
  search_neighbours neighbours_{};
  page_array<double> above_, last_;  // the sums below each best go in offset_arr_
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> told_{false};  // some work() has said the map is complete
};

#endif  // ALGORITHMS_DISPARITY_SEARCH_H
