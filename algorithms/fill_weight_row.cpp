// One row of the weighted median's table of exact weights, filled by the first thread to need it.
#include <atomic>
#include <cstddef>

#include "algorithms/algorithms.h"
#include "algorithms/weighted_median_kernel.h"

unsigned char fill_weight_row(const weighted_median_job& job, int dc) {
  std::atomic<unsigned char>& state = job.filled_arr[dc];
  unsigned char seen = 0;
  if (!state.compare_exchange_strong(seen, 1, std::memory_order_acquire)) return seen;
  double* row = job.weight_arr + static_cast<std::size_t>(dc) * job.slots;
  for (int k = 0; k < job.slots; ++k) {
    row[k] = bilateral_weight(dc, job.ds_arr[k], job.sigma_space, job.sigma_color);
  }
  state.store(2, std::memory_order_release);
  return 2;
}
