// Both disparity maps of a stereo pair searched at once, by threads this object owns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "algorithms/both_disparity_maps_search.h"
#include "algorithms/fast.h"
#include "algorithms/disparity_search.h"
#include "util/c_array.h"

both_disparity_maps_search::both_disparity_maps_search(
    int width, int height, const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr, int min_d1,
    int max_d1, int radius, double alpha, double max_cost_color, double max_cost_gradient,
    int* disp1_arr, int* disp2_arr, int threads, bool show_progress, search_kernel kernel)
    : width_(width),
      height_(height),
      threads_(std::max(threads, 1)),
      start_(std::chrono::steady_clock::now()) {
  const long long range = static_cast<long long>(max_d1) - min_d1 + 1;
  meter1_.emplace("disparity search, image 1", range, show_progress && stderr_is_terminal(), true);
  meter2_.emplace("disparity search, image 2", range, show_progress && stderr_is_terminal(), true);
  start(rgb1_arr, rgb2_arr, min_d1, max_d1, radius, alpha, max_cost_color, max_cost_gradient,
        disp1_arr, disp2_arr, kernel);
}

both_disparity_maps_search::both_disparity_maps_search(
    int width, int height, const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr, int min_d1,
    int max_d1, int radius, double alpha, double max_cost_color, double max_cost_gradient,
    int* disp1_arr, int* disp2_arr, int threads, progress_callback report1,
    progress_callback report2, search_kernel kernel)
    : width_(width),
      height_(height),
      threads_(std::max(threads, 1)),
      start_(std::chrono::steady_clock::now()) {
  const long long range = static_cast<long long>(max_d1) - min_d1 + 1;
  meter1_.emplace("disparity search, image 1", range, std::move(report1), true);
  meter2_.emplace("disparity search, image 2", range, std::move(report2), true);
  start(rgb1_arr, rgb2_arr, min_d1, max_d1, radius, alpha, max_cost_color, max_cost_gradient,
        disp1_arr, disp2_arr, kernel);
}

void both_disparity_maps_search::start(const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr,
                                       int min_d1, int max_d1, int radius, double alpha,
                                       double max_cost_color, double max_cost_gradient,
                                       int* disp1_arr, int* disp2_arr, search_kernel kernel) {
  const int width = width_, height = height_;
  // The gradients serve the searches alone: they are made here and go with the searches.
  const std::size_t n = elems(width, height);
  // Each packing thread brings in the pages of its own gradients.
  grad1_.reset(n, false, false);
  grad2_.reset(n, false, false);
  run_on_threads(threads_, 2, [&](std::size_t k) {
    pack_gradients(width, height, k == 0 ? rgb1_arr : rgb2_arr,
                   k == 0 ? grad1_.data() : grad2_.data());
  });
  const int workers = std::min(threads_, search_workers_within_memory(width, height, radius, 2));
  // Each map's search starts with about half of them.
  const int per_map = (workers + 1) / 2;
  search1_ = std::make_unique<disparity_search>(
      kernel, width, height, rgb1_arr, grad1_.data(), rgb2_arr, grad2_.data(), min_d1, max_d1,
      radius, alpha, max_cost_color, max_cost_gradient, disp1_arr, &*meter1_, per_map);
  search2_ = std::make_unique<disparity_search>(
      kernel, width, height, rgb2_arr, grad2_.data(), rgb1_arr, grad1_.data(), -max_d1, -min_d1,
      radius, alpha, max_cost_color, max_cost_gradient, disp2_arr, &*meter2_, per_map);
  // The calling thread becomes map 1's first worker in first_map(); the first thread started
  // here begins with map 2, and the others alternate. Each turns to the other map once its own
  // has no group left.
  for (int t = 1; t < workers; ++t) {
    disparity_search* first = t % 2 == 1 ? search2_.get() : search1_.get();
    disparity_search* then = t % 2 == 1 ? search1_.get() : search2_.get();
    workers_.start([first, then](std::stop_token) {
      first->work();
      then->work();
    });
  }
}

both_disparity_maps_search::~both_disparity_maps_search() {
  abandon();
  // The workers stop after the group they are on; they use the searches and the meters.
  workers_.request_stop();
  try {
    workers_.join();
  } catch (...) {
    // A worker's failure matters only to a map that is still wanted, and none is.
  }
}

void both_disparity_maps_search::abandon() noexcept {
  // Another thread may be letting the searches go (second_map) right now.
  std::lock_guard<std::mutex> lock(searches_mutex_);
  if (search1_) search1_->abandon();
  if (search2_) search2_->abandon();
}

void both_disparity_maps_search::first_map() {
  search1_->work();
  search1_->finish();
}

void both_disparity_maps_search::second_map() {
  search2_->work();
  workers_.join();
  search2_->finish();
  {
    std::lock_guard<std::mutex> lock(searches_mutex_);
    search1_.reset();
    search2_.reset();
  }
  grad1_ = page_array<std::int16_t>();
  grad2_ = page_array<std::int16_t>();
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}
