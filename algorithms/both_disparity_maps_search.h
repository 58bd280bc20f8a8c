// Both disparity maps of a stereo pair, searched at once.
#ifndef ALGORITHMS_BOTH_DISPARITY_MAPS_SEARCH_H
#define ALGORITHMS_BOTH_DISPARITY_MAPS_SEARCH_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "algorithms/fast.h"
#include "util/page_memory.h"
#include "util/progress.h"
#include "util/threads.h"

class disparity_search;

// Both disparity maps of a stereo pair, searched at once: image 1's over [min_d1, max_d1]
// against image 2, and image 2's over [-max_d1, -min_d1] against image 1, each exactly what
// compute_disparity_map leaves. The search starts when the object is made, on up to threads - 1
// threads of its own; the thread that calls first_map() and
// second_map() works too. Destroying the object abandons what is left and waits for its threads,
// so a run that ends early neither waits for a map nobody will use nor leaves a thread behind.
// The colours (packed R | G << 8 | B << 16) and both maps' arrays must outlive it.
class both_disparity_maps_search {
 public:
  both_disparity_maps_search(int width, int height, const std::uint32_t* rgb1_arr,
                             const std::uint32_t* rgb2_arr, int min_d1, int max_d1, int radius,
                             double alpha, double max_cost_color, double max_cost_gradient,
                             int* disp1_arr, int* disp2_arr, int threads, bool show_progress,
                             search_kernel kernel = best_search_kernel());
  // The same, each map's progress handed to its callback (see progress_meter) instead of
  // standard error; an empty callback takes none.
  both_disparity_maps_search(int width, int height, const std::uint32_t* rgb1_arr,
                             const std::uint32_t* rgb2_arr, int min_d1, int max_d1, int radius,
                             double alpha, double max_cost_color, double max_cost_gradient,
                             int* disp1_arr, int* disp2_arr, int threads, progress_callback report1,
                             progress_callback report2,
                             search_kernel kernel = best_search_kernel());
  ~both_disparity_maps_search();
  both_disparity_maps_search(const both_disparity_maps_search&) = delete;
  both_disparity_maps_search& operator=(const both_disparity_maps_search&) = delete;

  // Completes image 1's map; rethrows a failure of its search.
  void first_map();
  // Completes image 2's map, after first_map(); releases every search array and the gradients.
  void second_map();
  // Lets every search stop after the group it is on; any thread may call it. The maps are then
  // incomplete.
  void abandon() noexcept;
  // The progress of each map's search, hidden until shown; shown on standard error only when it
  // is a terminal and show_progress was given.
  progress_meter* progress1() { return &*meter1_; }
  progress_meter* progress2() { return &*meter2_; }
  // The seconds from the start of the search to the end of second_map() (0 before).
  double seconds() const { return seconds_; }

 private:
  // Starts the searches once the meters are made.
  void start(const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr, int min_d1, int max_d1,
             int radius, double alpha, double max_cost_color, double max_cost_gradient,
             int* disp1_arr, int* disp2_arr, search_kernel kernel);

  int width_, height_, threads_;
  std::chrono::steady_clock::time_point start_;
  double seconds_ = 0;
  std::optional<progress_meter> meter1_, meter2_;
  page_array<std::int16_t> grad1_, grad2_;
  std::unique_ptr<disparity_search> search1_, search2_;
  std::mutex searches_mutex_;  // abandon() against second_map() letting the searches go
  // Declared last: its threads are stopped and joined before anything they use goes.
  thread_group workers_;
};

#endif  // ALGORITHMS_BOTH_DISPARITY_MAPS_SEARCH_H
