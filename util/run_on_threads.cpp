// Runs a loop's iterations on several threads, each claiming the next one as it comes free.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>

#include "util/threads.h"

// Shares iterations 0 to count - 1 among at most count workers through one atomic counter, so a
// slow iteration delays no other worker's next claim.
void run_on_threads(int threads, std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  const int workers = static_cast<int>(std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), count)));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  run_workers(workers, [&](int) {
    try {
      for (std::size_t k = next++; k < count && !failed.load(std::memory_order_relaxed);
           k = next++) {
        body(k);
      }
    } catch (...) {
      // Workers that see this start no further iterations; bodies already running finish, and
      // run_workers passes the exception to the caller.
      failed = true;
      throw;
    }
  });
}

void run_on_row_bands(int threads, int height, int band,
                      const std::function<void(int, int)>& body) {
  if (height <= 0 || band <= 0) return;
  // Rounds up: height 10 with band 4 gives 3 bands, rows 0-3, 4-7 and 8-9.
  const std::size_t bands = static_cast<std::size_t>((height + band - 1) / band);
  run_on_threads(threads, bands, [&](std::size_t k) {
    const int first = static_cast<int>(k) * band;
    body(first, std::min(first + band, height));
  });
}
