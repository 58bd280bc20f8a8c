// What --verbose reports: elapsed seconds and the peak memory of the process.
#ifndef UTIL_RUN_CLOCK_H
#define UTIL_RUN_CLOCK_H

#include <sys/resource.h>

#include <chrono>

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident memory of the process so far, in MB (10^6 bytes).
inline double peak_memory_mb() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
}

#endif  // UTIL_RUN_CLOCK_H
