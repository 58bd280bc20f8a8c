// stereo::match: tolvane's stages on a pair in memory, through the pipeline tolvane runs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "api/api.h"
#include "pipeline/pipeline.h"
#include "stereo_toolkit/stereo.h"
#include "util/c_array.h"
#include "util/image_memory.h"
#include "util/thread_pool.h"

namespace {

stereo::disparity_map disparity_map_of(const page_array<int>& disp, int width, int height) {
  return {width, height, std::vector<int>(disp.data(), disp.data() + disp.size())};
}

stereo::gray_image gray_image_of(const page_array<int>& occ, int width, int height) {
  stereo::gray_image image{width, height, std::vector<std::uint8_t>(occ.size())};
  for (std::size_t p = 0; p < occ.size(); ++p) image.data[p] = static_cast<std::uint8_t>(occ[p]);
  return image;
}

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
  // Both images, the four maps and the scratch arrays of the disparity search take about 96
  // bytes a pixel.
  stereo_api::refuse_fault(run_memory_fault(left.width, left.height, 96));
  stereo_api::refuse_fault(
      stereo_pair_size_fault("left", left.width, left.height, "right", right.width, right.height));

  const int width = left.width, height = left.height;
  const page_array<std::uint32_t> rgb1 = stereo_api::packed_colours(left);
  const page_array<std::uint32_t> rgb2 = stereo_api::packed_colours(right);
  match_maps maps(elems(width, height));
  stereo_api::stage_reporter reporter(params.progress);
  match_progress progress;
  if (reporter.reporting()) {
    progress.report = [&reporter](const char* what, double fraction) {
      reporter.report(what, fraction);
    };
  }
  thread_pool pool(threads);
  match_stereo_pair(
      width, height, rgb1.data(), rgb2.data(), s, pool, progress, &maps,
      [&](const std::vector<match_stage>& stages, const std::function<void()>& abandon) {
        // A failing progress function stops the search; not once the stages are left, on any
        // path, since the search goes with them.
        struct stopping {
          stereo_api::stage_reporter* reporter;
          ~stopping() { reporter->stop_with({}); }
        } stop{&reporter};
        reporter.stop_with(abandon);
        for (const match_stage& stage : stages) {
          reporter.report(stage.what, 0.0);
          if (stage.progress != nullptr) stage.progress->show();
          stage.compute();
          if (stage.progress != nullptr) stage.progress->close();
          reporter.report(stage.what, 1.0);
          reporter.rethrow();
        }
        return 0;
      });
  return {disparity_map_of(maps.disp1, width, height), disparity_map_of(maps.disp2, width, height),
          gray_image_of(maps.occ1, width, height), gray_image_of(maps.occ2, width, height)};
}

}  // namespace stereo
