// stereo::smooth: quirel's smoothing of every pixel of a map in memory.
#include <cstdint>
#include <string>
#include <utility>

#include "algorithms/fast.h"
#include "api/api.h"
#include "pipeline/pipeline.h"
#include "stereo_toolkit/stereo.h"
#include "util/image_memory.h"
#include "util/progress.h"
#include "util/run_limits.h"
#include "util/thread_pool.h"

namespace stereo {

// Checks every setting and input first, then smooths a copy of the disparity map guided by the
// colours of the reference image. Progress travels from the meter through the reporter to the
// caller's function; an exception thrown there is kept until rethrow() at the end.
disparity_map smooth(const rgb_image& reference, const disparity_map& disparity,
                     const smooth_params& params) {
  stereo_api::refuse_fault(
      smooth_settings_fault(params.radius, params.sigma_space, params.sigma_color));
  const int min_d = params.min_disparity, max_d = params.max_disparity;
  stereo_api::refuse_fault(disparity_range_fault("min disparity", "max disparity", min_d, max_d));
  const int threads = stereo_api::threads_of(params.threads);
  stereo_api::check_image("reference", reference);
  // Comes before packed_colors and the copy of the map, so an image too large for the run is
  // refused before those are allocated.
  stereo_api::refuse_fault(
      run_memory_fault(reference.width, reference.height, kSmoothRunBytesPerPixel));
  stereo_api::check_map("disparity", disparity, min_d, max_d);
  stereo_api::refuse_fault(smoothing_size_fault("reference", reference.width, reference.height,
                                                "disparity", disparity.width, disparity.height));

  const int width = disparity.width, height = disparity.height;
  const page_array<std::uint32_t> colors = stereo_api::packed_colors(reference);
  // The smoother writes in place, so it gets a copy and the caller's map stays unchanged.
  disparity_map smoothed = disparity;
  static constexpr const char* kWhat = "Smoothing the disparities";
  stereo_api::stage_reporter reporter(params.progress);
  reporter.report(kWhat, 0.0);
  progress_callback report;
  if (reporter.reporting()) {
    report = [&reporter](double fraction) { reporter.report(kWhat, fraction); };
  }
  {
    // The inner scope destroys the pool and then the meter before the final report. Both end
    // before reporter, which the callback refers to.
    progress_meter meter("smoothing", height, std::move(report), false);
    thread_pool pool(threads);
    weighted_median_options options;
    options.progress = &meter;
    smooth_weighted_median_fast_packed(width, height, colors.data(), smoothed.data.data(), nullptr,
                                       min_d, max_d, params.radius, params.sigma_space,
                                       params.sigma_color, pool, options);
  }
  reporter.report(kWhat, 1.0);
  reporter.rethrow();
  return smoothed;
}

}  // namespace stereo
