// The thread count of a call: the programs' budget for 0.
#include <algorithm>
#include <string>

#include "api/api.h"
#include "util/run_limits.h"
#include "util/threads.h"

namespace stereo_api {

int threads_of(int requested) {
  if (requested < 0) {
    throw stereo::error("threads must be 0 or more (got " + std::to_string(requested) + ")");
  }
  // More threads than thread_count() ever gives only cost memory.
  return requested == 0 ? thread_count() : std::min(requested, kMaxThreads);
}

}  // namespace stereo_api
