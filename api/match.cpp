// stereo::match: tolvane's stages on a pair in memory, through the run tolvane makes.
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "api/api.h"
#include "pipeline/pipeline.h"
#include "stereo_toolkit/stereo.h"
#include "util/c_array.h"
#include "util/image_memory.h"
#include "util/run_limits.h"
#include "util/thread_pool.h"

namespace {

stereo::disparity_map disparity_map_of(const page_array<int>& disp, int width, int height) {
  return {width, height, std::vector<int>(disp.data(), disp.data() + disp.size())};
}

// Map 1 or 2 with its sub-pixel offsets, as tolvane --subpixel writes its raw maps.
stereo::float_map subpixel_map_of(const match_maps& maps, int map, int width, int height) {
  stereo::float_map out{width, height, std::vector<float>(maps.size)};
  for (std::size_t p = 0; p < maps.size; ++p) {
    out.data[p] = static_cast<float>(maps.subpixel_value(map, p));
  }
  return out;
}

stereo::gray_image gray_image_of(const page_array<int>& occ, int width, int height) {
  stereo::gray_image image{width, height, std::vector<std::uint8_t>(occ.size())};
  for (std::size_t p = 0; p < occ.size(); ++p) image.data[p] = static_cast<std::uint8_t>(occ[p]);
  return image;
}

// Each stage reported at its start and end, in stage order; a failure of the progress function
// surfaces at the end of a stage, and ends the run there.
class reported_stages : public match_output {
 public:
  explicit reported_stages(stereo_api::stage_reporter& reporter) : reporter_(reporter) {}
  void started(int stage) override { reporter_.report(kMatchStageNames[stage], 0.0); }
  void finished(int stage) override {
    reporter_.report(kMatchStageNames[stage], 1.0);
    reporter_.rethrow();
  }
  ordered_output::write_step completed(int, const match_maps&) override { return {}; }

 private:
  stereo_api::stage_reporter& reporter_;
};

}  // namespace

namespace stereo {

match_result match(const rgb_image& left, const rgb_image& right, const match_params& params) {
  // The parameters first, as tolvane checks its parameter file before it reads an image.
  if (!params.min_disparity || !params.max_disparity) {
    throw error("the disparity range has no default: give min_disparity and max_disparity");
  }
  match_settings s;
  s.min_d1 = *params.min_disparity;
  s.max_d1 = *params.max_disparity;
  s.radius = params.radius;
  s.alpha = params.alpha;
  s.max_cost_color = params.truncation_color;
  s.max_cost_gradient = params.truncation_gradient;
  s.disp_tol = params.disparity_tolerance;
  s.radius_smooth = params.radius_smooth;
  s.sigma_space = params.sigma_space;
  s.sigma_color = params.sigma_color;
  stereo_api::refuse_fault(match_settings_fault(s));
  const int threads = stereo_api::threads_of(params.threads);
  stereo_api::check_image("left", left);
  stereo_api::check_image("right", right);
  stereo_api::refuse_fault(run_memory_fault(left.width, left.height, kMatchRunBytesPerPixel));
  stereo_api::refuse_fault(
      stereo_pair_size_fault("left", left.width, left.height, "right", right.width, right.height));

  const int width = left.width, height = left.height;
  const page_array<std::uint32_t> rgb1 = stereo_api::packed_colors(left);
  const page_array<std::uint32_t> rgb2 = stereo_api::packed_colors(right);
  match_maps maps(elems(width, height));
  if (params.subpixel) maps.keep_subpixel();
  stereo_api::stage_reporter reporter(params.progress);
  match_progress progress;
  if (reporter.reporting()) {
    progress.report = [&reporter](const char* what, double fraction) {
      reporter.report(what, fraction);
    };
  }
  // The call's one pool. A failing progress function stops the run.
  thread_pool pool(threads);
  std::stop_source stop;
  reporter.stop_with([stop]() mutable { stop.request_stop(); });
  struct stopping {
    stereo_api::stage_reporter* reporter;
    ~stopping() { reporter->stop_with({}); }
  } unhook{&reporter};
  reported_stages output(reporter);
  match_stereo_pair(width, height, rgb1.data(), rgb2.data(), s, pool, progress, &maps, output,
                    stop);
  // A failure during a stage stops it before its end is reported.
  reporter.rethrow();
  match_result result{
      disparity_map_of(maps.disp1, width, height), disparity_map_of(maps.disp2, width, height),
      gray_image_of(maps.occ1, width, height), gray_image_of(maps.occ2, width, height)};
  if (params.subpixel) {
    result.left_subpixel = subpixel_map_of(maps, 1, width, height);
    result.right_subpixel = subpixel_map_of(maps, 2, width, height);
  }
  return result;
}

}  // namespace stereo
