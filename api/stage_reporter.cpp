// Reports the stages' progress to a caller's function, one call at a time.
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include "api/api.h"

namespace stereo_api {

void stage_reporter::report(const char* what, double fraction) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!function_ || failure_) return;
  if (stage_ == nullptr || std::strcmp(stage_, what) != 0) {
    stage_ = what;
    last_ = -1;
  }
  // A meter shown late reports the share its stage already has; nothing goes backwards.
  if (fraction <= last_) return;
  last_ = fraction;
  try {
    function_(what, fraction);
  } catch (...) {
    failure_ = std::current_exception();
    if (abandon_) abandon_();
  }
}

void stage_reporter::stop_with(std::function<void()> abandon) {
  std::lock_guard<std::mutex> lock(mutex_);
  abandon_ = std::move(abandon);
}

void stage_reporter::rethrow() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace stereo_api
