// Both disparity maps of a stereo pair, searched at once on a pool's workers.
#ifndef ALGORITHMS_BOTH_DISPARITY_MAPS_SEARCH_H
#define ALGORITHMS_BOTH_DISPARITY_MAPS_SEARCH_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "algorithms/fast.h"
#include "util/page_memory.h"
#include "util/progress.h"
#include "util/thread_pool.h"

// Both disparity maps of a stereo pair, searched at once: image 1's over [min_d1, max_d1]
// against image 2, and image 2's over [-max_d1, -min_d1] against image 1, each exactly what
// compute_disparity_map leaves. Nothing runs until run(), which searches on the pool's workers.
// The pool, the colours (packed R | G << 8 | B << 16) and both maps' arrays must outlive it.
class both_disparity_maps_search {
 public:
  both_disparity_maps_search(thread_pool& pool, int width, int height,
                             const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr,
                             int min_d1, int max_d1, int radius, double alpha,
                             double max_cost_color, double max_cost_gradient, int* disp1_arr,
                             int* disp2_arr, bool show_progress,
                             search_kernel kernel = best_search_kernel());
  // The same, each map's progress handed to its callback (see progress_meter) instead of
  // standard error; an empty callback takes none.
  both_disparity_maps_search(thread_pool& pool, int width, int height,
                             const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr,
                             int min_d1, int max_d1, int radius, double alpha,
                             double max_cost_color, double max_cost_gradient, int* disp1_arr,
                             int* disp2_arr, progress_callback report1, progress_callback report2,
                             search_kernel kernel = best_search_kernel());
  both_disparity_maps_search(const both_disparity_maps_search&) = delete;
  both_disparity_maps_search& operator=(const both_disparity_maps_search&) = delete;

  // Before run(): each map's search also leaves its sub-pixel offsets (see
  // disparity_search::keep_offsets) in offset1_arr and offset2_arr, which must outlive it.
  void keep_offsets(double* offset1_arr, double* offset2_arr) {
    offset1_arr_ = offset1_arr;
    offset2_arr_ = offset2_arr;
  }

  // Searches both maps on the pool's workers, the calling thread (the pool's owner, or one of
  // its workers) among them; a worker done with one map joins the other's search. Calls
  // map_done(1) as soon as image 1's map is complete and map_done(2) when image 2's is, each
  // once, from whichever thread completed it (never after a stop request or a failure). Returns
  // when both are complete, or soon after a stop request (the maps are then incomplete), or
  // rethrows a failure (a search's or map_done's) once every worker has stopped. Either way the
  // gradients and window sums are given back before it returns. Called once.
  void run(const std::function<void(int map)>& map_done, std::stop_token stop = {});

  // The progress of each map's search, hidden until shown; shown on standard error only when it
  // is a terminal and show_progress was given.
  progress_meter* progress1() { return &*meter1_; }
  progress_meter* progress2() { return &*meter2_; }
  // The seconds from the start of run() to the end of the search (0 before).
  double seconds() const { return seconds_; }

 private:
  // Everything but the meters.
  both_disparity_maps_search(thread_pool& pool, int width, int height,
                             const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr,
                             int min_d1, int max_d1, int radius, double alpha,
                             double max_cost_color, double max_cost_gradient, int* disp1_arr,
                             int* disp2_arr, search_kernel kernel);

  thread_pool& pool_;
  int width_, height_;
  const std::uint32_t* rgb1_arr_;
  const std::uint32_t* rgb2_arr_;
  int min_d1_, max_d1_, radius_;
  double alpha_, max_cost_color_, max_cost_gradient_;
  int* disp1_arr_;
  int* disp2_arr_;
  search_kernel kernel_;
  double* offset1_arr_ = nullptr;
  double* offset2_arr_ = nullptr;
  double seconds_ = 0;
  std::optional<progress_meter> meter1_, meter2_;
};

#endif  // ALGORITHMS_BOTH_DISPARITY_MAPS_SEARCH_H
