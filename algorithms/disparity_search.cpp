// One disparity map's search, shared by workers that may join while it runs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "algorithms/fast.h"
#include "algorithms/kernels.h"
#include "algorithms/reject_threshold.h"
#include "util/c_array.h"
#include "util/threads.h"

namespace {

// The fewest unclaimed groups for which a worker joins a search another worker has begun.
constexpr long long kLateJoinGroups = 3;

void run_kernel(search_kernel kernel, const disparity_search_job& job, int d_first, int d_last,
                double* best_sum_arr, int* best_d_arr) {
  switch (kernel) {
    case search_kernel::avx512:
      disparity_search_kernel_avx512(job, d_first, d_last, best_sum_arr, best_d_arr);
      break;
    case search_kernel::avx2:
      disparity_search_kernel_avx2(job, d_first, d_last, best_sum_arr, best_d_arr);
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
                                   progress_meter* progress)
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
  groups_ = range > 0 ? (range + kSearchGroup - 1) / kSearchGroup : 0;
}

disparity_search::~disparity_search() {
  // A worker still searching uses this object.
  close_and_wait();
}

void disparity_search::close_and_wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  finishing_ = true;
  changed_.wait(lock, [&] { return done_ == joined_; });
}

void disparity_search::abandon() noexcept {
  // Every group from here on counts as claimed; the kernels claim with fetch_add, so a claim
  // that races with this still lands past the last group.
  next_group_.store(groups_ + (1LL << 40));
}

void disparity_search::work() {
  int slot = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A worker that would join a search well under way must leave enough groups for its own
    // 12 bytes a pixel to pay.
    const long long claimed = next_group_.load();
    const long long left = groups_ - claimed;
    if (finishing_ || joined_ == kMaxSearchWorkers || left <= 0 ||
        (claimed > 0 && joined_ > 0 && left < kLateJoinGroups)) {
      return;
    }
    slot = joined_++;
  }
  worker& w = workers_[static_cast<std::size_t>(slot)];
  try {
    const std::size_t n = elems(job_.width, job_.height);
    w.best_sum.reset(n);
    // The first worker keeps its disparities in disp_arr itself.
    if (slot == 0) {
      w.best_d_arr = disp_arr_;
    } else {
      w.best_d.reset(n);
      w.best_d_arr = w.best_d.data();
    }
    run_kernel(kernel_, job_, min_d_, max_d_, w.best_sum.data(), w.best_d_arr);
  } catch (...) {
    w.failure = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  changed_.notify_all();
}

void disparity_search::finish(int threads) {
  close_and_wait();
  const int width = job_.width, height = job_.height, radius = job_.radius;
  const int workers = joined_;
  for (int c = 0; c < workers; ++c) {
    if (workers_[static_cast<std::size_t>(c)].failure) {
      std::rethrow_exception(workers_[static_cast<std::size_t>(c)].failure);
    }
  }
  if (workers == 0) {
    // Nothing to search: no disparity wins anywhere.
    const std::size_t n = elems(width, height);
    for (std::size_t p = 0; p < n; ++p) disp_arr_[p] = min_d_ - 1;
    return;
  }
  // One worker has left the answer in disp_arr already.
  if (workers == 1) {
    workers_[0] = worker();
    return;
  }
  // The sequential search over the whole range keeps the largest disparity of the lowest cost
  // (a disparity wins on an equal cost), and so does each worker over its own groups; every
  // winner's cost has cleared the bar of 1e32. So the merge takes the lowest cost, and of equal
  // ones the larger disparity; a worker that found nothing (+infinity, its disparity then
  // min_d - 1) leaves the pixel alone. As in the search, a sum above the reject threshold of
  // another divides to a strictly larger cost, so only close sums need the divisions. The
  // threads take rows as they come free.
  const double full_count = job_.full_count;
  run_on_threads(threads, static_cast<std::size_t>(height), [&](std::size_t row) {
    {
      const int i = static_cast<int>(row);
      const int rows = std::min(i + radius, height - 1) - std::max(i - radius, 0) + 1;
      for (int j = 0; j < width; ++j) {
        const std::size_t p = static_cast<std::size_t>(i) * width + j;
        double best_sum_p = workers_[0].best_sum[p];
        int d = workers_[0].best_d_arr[p];
        for (int c = 1; c < workers; ++c) {
          const double sum = workers_[static_cast<std::size_t>(c)].best_sum[p];
          const int dc = workers_[static_cast<std::size_t>(c)].best_d_arr[p];
          if (sum == HUGE_VAL || (best_sum_p != HUGE_VAL && sum > reject_threshold(best_sum_p))) {
            continue;
          }
          bool take = best_sum_p == HUGE_VAL || best_sum_p > reject_threshold(sum);
          if (!take) {
            const int cols = std::min(j + radius, width - 1) - std::max(j - radius, 0) + 1;
            const double count = static_cast<double>(cols * rows);
            const double cost = (sum / count) / full_count;
            const double best = (best_sum_p / count) / full_count;
            take = cost < best || (cost == best && dc > d);
          }
          if (take) {
            best_sum_p = sum;
            d = dc;
          }
        }
        disp_arr_[p] = d;
      }
    }
  });
  // The workers' arrays go back at once, before the stages that follow need memory.
  for (worker& w : workers_) w = worker();
}
