// The library interface's own support: the checks of what a caller hands over, the thread
// budget, the packed colours the stages take, and the reports to a caller's progress function.
// The interface itself is include/stereo_toolkit/stereo.h.
#ifndef API_API_H
#define API_API_H

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "depth/depth.h"
#include "util/page_memory.h"
#include "stereo_toolkit/stereo.h"

namespace stereo_api {

// Throws stereo::error(fault) unless fault, a check's refusal, is empty.
void refuse_fault(const std::string& fault);
// Throws stereo::error unless the image's size fits the stages' arrays and its data holds
// 3 x width x height samples; name names it in the message ("left").
void check_image(const char* name, const stereo::rgb_image& image);
// The same for a map, whose values must also lie in [min_d, max_d].
void check_map(const char* name, const stereo::disparity_map& map, int min_d, int max_d);
// The threads a call runs on: thread_count() for 0, at most kMaxThreads; throws for a negative count.
int threads_of(int requested);
// The same for a float map (any values).
void check_map(const char* name, const stereo::float_map& map);
// The calibration as depth/ takes it; throws stereo::error when calibration_fault refuses it.
::calibration calibration_of(const stereo::calibration& calib);
// The image's colours packed R | G << 8 | B << 16 a pixel, as the stages take them.
page_array<std::uint32_t> packed_colors(const stereo::rgb_image& image);

// Hands a caller's progress function the reports of the stages, one call at a time, each stage's
// fractions rising from its start to 1. When the function throws, the failure is kept, the work
// under way is told to stop, and rethrow() throws it between stages; no report follows.
class stage_reporter {
 public:
  explicit stage_reporter(stereo::progress_function function) : function_(std::move(function)) {}

  // Whether there is a function to report to.
  bool reporting() const { return static_cast<bool>(function_); }
  // Reports `fraction` of the stage `what` unless it reports no progress on that stage.
  void report(const char* what, double fraction);
  // Stops the work under way when the function fails (empty: nothing to stop).
  void stop_with(std::function<void()> abandon);
  // Throws the function's failure, if any.
  void rethrow();

 private:
  stereo::progress_function function_;
  std::mutex mutex_;
  const char* stage_ = nullptr;
  double last_ = -1;
  std::exception_ptr failure_;
  std::function<void()> abandon_;
};

}  // namespace stereo_api

#endif  // API_API_H
