// Both disparity maps of a stereo pair searched at once, on the workers of a pool.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <utility>

#include "algorithms/both_disparity_maps_search.h"
#include "algorithms/disparity_search.h"
#include "algorithms/fast.h"
#include "util/c_array.h"

both_disparity_maps_search::both_disparity_maps_search(
    thread_pool& pool, int width, int height, const std::uint32_t* rgb1_arr,
    const std::uint32_t* rgb2_arr, int min_d1, int max_d1, int radius, double alpha,
    double max_cost_color, double max_cost_gradient, int* disp1_arr, int* disp2_arr,
    bool show_progress, search_kernel kernel)
    : both_disparity_maps_search(pool, width, height, rgb1_arr, rgb2_arr, min_d1, max_d1, radius,
                                 alpha, max_cost_color, max_cost_gradient, disp1_arr, disp2_arr,
                                 kernel) {
  const long long range = static_cast<long long>(max_d1) - min_d1 + 1;
  meter1_.emplace("disparity search, image 1", range, show_progress && stderr_is_terminal(), true);
  meter2_.emplace("disparity search, image 2", range, show_progress && stderr_is_terminal(), true);
}

both_disparity_maps_search::both_disparity_maps_search(
    thread_pool& pool, int width, int height, const std::uint32_t* rgb1_arr,
    const std::uint32_t* rgb2_arr, int min_d1, int max_d1, int radius, double alpha,
    double max_cost_color, double max_cost_gradient, int* disp1_arr, int* disp2_arr,
    progress_callback report1, progress_callback report2, search_kernel kernel)
    : both_disparity_maps_search(pool, width, height, rgb1_arr, rgb2_arr, min_d1, max_d1, radius,
                                 alpha, max_cost_color, max_cost_gradient, disp1_arr, disp2_arr,
                                 kernel) {
  const long long range = static_cast<long long>(max_d1) - min_d1 + 1;
  meter1_.emplace("disparity search, image 1", range, std::move(report1), true);
  meter2_.emplace("disparity search, image 2", range, std::move(report2), true);
}

both_disparity_maps_search::both_disparity_maps_search(
    thread_pool& pool, int width, int height, const std::uint32_t* rgb1_arr,
    const std::uint32_t* rgb2_arr, int min_d1, int max_d1, int radius, double alpha,
    double max_cost_color, double max_cost_gradient, int* disp1_arr, int* disp2_arr,
    search_kernel kernel)
    : pool_(pool),
      width_(width),
      height_(height),
      rgb1_arr_(rgb1_arr),
      rgb2_arr_(rgb2_arr),
      min_d1_(min_d1),
      max_d1_(max_d1),
      radius_(radius),
      alpha_(alpha),
      max_cost_color_(max_cost_color),
      max_cost_gradient_(max_cost_gradient),
      disp1_arr_(disp1_arr),
      disp2_arr_(disp2_arr),
      kernel_(kernel) {}

void both_disparity_maps_search::run(const std::function<void(int map)>& map_done,
                                     std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  const int width = width_, height = height_;
  if (width <= 0 || height <= 0) {
    // Nothing to search: both maps are complete as they are.
    for (int map = 1; map <= 2 && !stop.stop_requested(); ++map) map_done(map);
    return;
  }
  // The gradients serve the searches alone: they are made here and go with the searches.
  const std::size_t n = elems(width, height);
  page_array<std::int16_t> grad1, grad2;
  // Each packing thread brings in the pages of its own gradients.
  grad1.reset(n, false, false);
  grad2.reset(n, false, false);
  pool_.parallel_for(2, [&](int, std::size_t k) {
    pack_gradients(width, height, k == 0 ? rgb1_arr_ : rgb2_arr_,
                   k == 0 ? grad1.data() : grad2.data());
  });
  const int workers =
      std::min(pool_.workers(), search_workers_within_memory(width, height, radius_, 2));
  // Each map's search starts with about half of them.
  const int per_map = (workers + 1) / 2;
  std::array<std::unique_ptr<disparity_search>, 2> searches;
  searches[0] = std::make_unique<disparity_search>(
      kernel_, width, height, rgb1_arr_, grad1.data(), rgb2_arr_, grad2.data(), min_d1_, max_d1_,
      radius_, alpha_, max_cost_color_, max_cost_gradient_, disp1_arr_, &*meter1_, per_map);
  searches[1] = std::make_unique<disparity_search>(
      kernel_, width, height, rgb2_arr_, grad2.data(), rgb1_arr_, grad1.data(), -max_d1_, -min_d1_,
      radius_, alpha_, max_cost_color_, max_cost_gradient_, disp2_arr_, &*meter2_, per_map);
  if (offset1_arr_ != nullptr) searches[0]->keep_offsets(offset1_arr_);
  if (offset2_arr_ != nullptr) searches[1]->keep_offsets(offset2_arr_);
  auto abandon_both = [&]() noexcept {
    searches[0]->abandon();
    searches[1]->abandon();
  };
  {
    // A stop request lets every worker end after the group it is on.
    std::stop_callback on_stop(stop, abandon_both);
    if (searches[0]->empty()) {
      // An empty range (the same for both maps): nothing to search, both maps complete at once.
      for (int map = 1; map <= 2 && !stop.stop_requested(); ++map) {
        searches[static_cast<std::size_t>(map - 1)]->finish();
        map_done(map);
      }
    } else {
      // Worker slot t begins with map 1 when t is even, map 2 when it is odd, and turns to the
      // other map once its own has no group left. Each slot's worker claims groups as it comes
      // free. The waits cannot close a circle: a worker waits (row_gate::enter) only for group
      // g - 1 of its map, and only once it holds group g. Groups are claimed in increasing order
      // from one counter, and only by a kernel already running on a thread, which keeps its
      // group until it has left every row and meanwhile waits for nothing but the group before
      // its own. So group g - 1 is held by a running thread that waits at most for g - 2, and
      // the chain ends at group 0, which waits for nothing; a group that fails gives up, which
      // lets its successor go on. No group waits for a slot that has not started, so how many of
      // the pool's workers are free (one, or some busy elsewhere) changes only the speed.
      pool_.parallel_for(
          static_cast<std::size_t>(workers),
          [&](int, std::size_t slot) {
            for (std::size_t k = 0; k < 2; ++k) {
              const std::size_t map = (slot + k) % 2;
              if (searches[map]->work() && !stop.stop_requested()) {
                try {
                  map_done(static_cast<int>(map) + 1);
                } catch (...) {
                  abandon_both();
                  throw;
                }
              }
            }
          },
          stop);
    }
  }
  if (!searches[0]->empty()) {
    searches[0]->finish();
    searches[1]->finish();
  }
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
