// One disparity map's search, shared by the workers that join it while it runs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "algorithms/search_kernel.h"
#include "algorithms/disparity_search.h"
#include "util/c_array.h"
#include "util/run_limits.h"

namespace {

void run_kernel(search_kernel kernel, const disparity_search_job& job, int d_first, int d_last,
                double* best_sum_arr, int* best_d_arr) {
  switch (kernel) {
    case search_kernel::avx512:
      if (job.neighbours != nullptr) {
        disparity_search_kernel_neighbours_avx512(job, d_first, d_last, best_sum_arr, best_d_arr);
      } else {
        disparity_search_kernel_avx512(job, d_first, d_last, best_sum_arr, best_d_arr);
      }
      break;
    case search_kernel::avx2:
      if (job.neighbours != nullptr) {
        disparity_search_kernel_neighbours_avx2(job, d_first, d_last, best_sum_arr, best_d_arr);
      } else {
        disparity_search_kernel_avx2(job, d_first, d_last, best_sum_arr, best_d_arr);
      }
      break;
    default:
      disparity_search_kernel_portable(job, d_first, d_last, best_sum_arr, best_d_arr);
      break;
  }
}

}  // namespace

disparity_search::disparity_search(search_kernel kernel, int width, int height,
                                   const std::uint32_t* rgb1_arr, const std::int16_t* grad1_arr,
                                   const std::uint32_t* rgb2_arr, const std::int16_t* grad2_arr,
                                   int min_d, int max_d, int radius, double alpha,
                                   double max_cost_color, double max_cost_gradient, int* disp_arr,
                                   progress_meter* progress, int workers)
    : kernel_(kernel),
      min_d_(min_d),
      max_d_(max_d),
      disp_arr_(disp_arr),
      color_term_(766),
      gradient_term_(1021) {
  // The two cost terms of every possible colour sum s and doubled gradient difference k, formed
  // exactly as the cost slice forms them.
  const double one_minus_alpha = 1.0 - alpha;
  for (int s = 0; s <= 765; ++s) {
    color_term_[s] = std::min(max_cost_color, static_cast<double>(s) / 3.0) * one_minus_alpha;
  }
  for (int k = 0; k <= 1020; ++k) {
    gradient_term_[k] = std::min(max_cost_gradient, static_cast<double>(k) * 0.5) * alpha;
  }
  const int side = 2 * radius + 1;
  job_.width = width;
  job_.height = height;
  job_.radius = radius;
  job_.rgb1_arr = rgb1_arr;
  job_.grad1_arr = grad1_arr;
  job_.rgb2_arr = rgb2_arr;
  job_.grad2_arr = grad2_arr;
  job_.color_term_arr = color_term_.data();
  job_.gradient_term_arr = gradient_term_.data();
  job_.alpha = alpha;
  job_.one_minus_alpha = one_minus_alpha;
  job_.max_cost_color = max_cost_color;
  job_.max_cost_gradient = max_cost_gradient;
  job_.border_cost = (max_cost_color * one_minus_alpha) + (max_cost_gradient * alpha);
  job_.full_count = static_cast<double>(side * side);
  job_.progress = progress;
  job_.next_group = &next_group_;
  const long long range = static_cast<long long>(max_d) - min_d + 1;
  job_.first_group = workers > 2 ? kFirstGroup : kSearchGroup;
  groups_ = search_groups(range, job_.first_group);
  if (groups_ > 0) {
    group_rows_ = std::make_unique<group_progress[]>(static_cast<std::size_t>(groups_));
    job_.group_rows = group_rows_.get();
    // Its pages come from the threads that first write its rows (group 0's worker).
    best_sum_.reset(elems(width, height), false, false);
  }
}

void disparity_search::keep_offsets(double* offset_arr) {
  offset_arr_ = offset_arr;
  if (groups_ == 0) return;
  const std::size_t n = elems(job_.width, job_.height);
  // The lower neighbours' sums wait in offset_arr until make_offsets replaces each by its
  // offset. The pages come in at once: faulted in one by one, they would cost the search more.
  above_.reset(n, false, true);
  last_.reset(n, false, true);
  neighbours_ = {offset_arr, above_.data(), last_.data(), min_d_};
  job_.neighbours = &neighbours_;
}

void disparity_search::make_offsets() {
  const int w = job_.width, h = job_.height, r = job_.radius;
  for (int i = 0; i < h; ++i) {
    const int row_count = std::min(i + r, h - 1) - std::max(i - r, 0) + 1;
    for (int j = 0; j < w; ++j) {
      const std::size_t p = static_cast<std::size_t>(i) * w + j;
      if (best_sum_[p] == HUGE_VAL) {
        offset_arr_[p] = 0.0;
        continue;
      }
      // The aggregated costs as the search compares them.
      const double count =
          static_cast<double>((std::min(j + r, w - 1) - std::max(j - r, 0) + 1) * row_count);
      auto cost = [&](double sum) { return (sum / count) / job_.full_count; };
      offset_arr_[p] = subpixel_offset(cost(offset_arr_[p]), cost(best_sum_[p]), cost(above_[p]));
    }
  }
}

void disparity_search::abandon() noexcept {
  abandoned_.store(true);
  // Every group from here on counts as claimed; the kernels claim with fetch_add, so a claim
  // that races with this still lands past the last group.
  next_group_.store(groups_ + (1LL << 40));
}

bool disparity_search::work() {
  if (next_group_.load() >= groups_) return false;
  try {
    run_kernel(kernel_, job_, min_d_, max_d_, best_sum_.data(), disp_arr_);
  } catch (...) {
    // Its group has given up (see row_gate): the others end after the group they are on.
    abandon();
    throw;
  }
  // Each group enters a row only once the group before has left it, so the map is complete once
  // the last group has left the last row; a group that gave up counts INT_MAX rows instead. The
  // worker that left it sees it on its return, and maybe another worker too: one of them tells.
  if (abandoned_.load() ||
      group_rows_[static_cast<std::size_t>(groups_ - 1)].rows.load(std::memory_order_acquire) !=
          job_.height) {
    return false;
  }
  if (told_.exchange(true)) return false;
  // The complete map's offsets, before anyone is told of it.
  if (offset_arr_ != nullptr) make_offsets();
  return true;
}

void disparity_search::finish() {
  if (groups_ == 0) {
    // Nothing searched: no disparity wins anywhere.
    const std::size_t n = elems(job_.width, job_.height);
    for (std::size_t p = 0; p < n; ++p) disp_arr_[p] = min_d_ - 1;
  }
  if (groups_ == 0 && offset_arr_ != nullptr) {
    std::fill(offset_arr_, offset_arr_ + elems(job_.width, job_.height), 0.0);
  }
  // The window sums go back at once, before the stages that follow need memory.
  best_sum_ = page_array<double>();
  above_ = page_array<double>();
  last_ = page_array<double>();
}

int search_workers_within_memory(int width, int height, int radius, int maps) {
  const long long w = std::max(width, 1), h = std::max(height, 1);
  const long long row_bytes = w * kSearchGroup * static_cast<long long>(sizeof(double));
  long long rows = std::min(2LL * std::max(radius, 0) + 2, h);
  if (rows > 2 && rows * row_bytes > (16LL << 20)) rows = 4;
  const long long workers = 48 * w * h / (rows * row_bytes);
  const long long most = kMaxThreads;
  return static_cast<int>(std::clamp(workers, static_cast<long long>(std::max(maps, 1)), most));
}
