// The stereo matcher's stages: both disparity maps searched at once, the left-right check each
// way, the filling and the smoothing of the inconsistent pixels.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/both_disparity_maps_search.h"
#include "algorithms/fast.h"
#include "pipeline/pipeline.h"
#include "util/progress.h"
#include "util/thread_pool.h"

namespace {

// A meter's callback that reports as the stage `what`; empty without a report.
progress_callback reporting_as(const match_progress& progress, const char* what) {
  if (!progress.report) return {};
  return [report = progress.report, what](double fraction) { report(what, fraction); };
}

}  // namespace

int match_stereo_pair(
    int width, int height, const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr,
    const match_settings& s, thread_pool& pool, const match_progress& progress, match_maps* maps,
    const std::function<int(const std::vector<match_stage>&, const std::function<void()>&)>& run) {
  static constexpr const char* kWhat[8] = {"Getting the disparity map for image 1",
                                           "Getting the disparity map for image 2",
                                           "Detecting occlusions in depth map for image 1",
                                           "Detecting occlusions in image 2",
                                           "Filling occlusions in image 1",
                                           "Filling occlusions in image 2",
                                           "Smoothing occlusions in image 1",
                                           "Smoothing occlusions in image 2"};
  const int min_d1 = s.min_d1, max_d1 = s.max_d1;
  const int min_d2 = -max_d1, max_d2 = -min_d1;
  int* disp1 = maps->disp1.data();
  int* disp2 = maps->disp2.data();

  const bool terminal = progress.terminal && stderr_is_terminal();
  std::optional<progress_meter> smoothing1, smoothing2;
  if (progress.report) {
    smoothing1.emplace("smoothing, image 1", height, reporting_as(progress, kWhat[6]), true);
    smoothing2.emplace("smoothing, image 2", height, reporting_as(progress, kWhat[7]), true);
  } else {
    smoothing1.emplace("smoothing, image 1", height, terminal, true);
    smoothing2.emplace("smoothing, image 2", height, terminal, true);
  }
  // Both maps are searched at once in the first stage; the second takes its time.
  std::optional<both_disparity_maps_search> search;
  if (progress.report) {
    search.emplace(pool, width, height, rgb1_arr, rgb2_arr, min_d1, max_d1, s.radius, s.alpha,
                   s.max_cost_color, s.max_cost_gradient, disp1, disp2,
                   reporting_as(progress, kWhat[0]), reporting_as(progress, kWhat[1]));
  } else {
    search.emplace(pool, width, height, rgb1_arr, rgb2_arr, min_d1, max_d1, s.radius, s.alpha,
                   s.max_cost_color, s.max_cost_gradient, disp1, disp2, terminal);
  }
  std::stop_source stop_search;
  // Both maps are smoothed with the same sigmas and window: one after the other, the second
  // pass takes the first's weights; at once, each pass has its own.
  bilateral_weight_table weights1, weights2;
  // Where the smoothings tell of their rows, when the runner asks.
  row_hook rows1, rows2;
  auto smooth = [&](const std::uint32_t* rgb, int* disp, int* occ, int min_d, int max_d,
                    progress_meter* meter, const row_hook* rows,
                    bilateral_weight_table* weights) {
    weighted_median_options options;
    options.progress = meter;
    options.weights = weights;
    options.on_row = rows;
    smooth_weighted_median_fast_packed(width, height, rgb, disp, occ, min_d, max_d, s.radius_smooth,
                                       s.sigma_space, s.sigma_color, pool, options);
  };
  // With more than one worker, image 2's map is smoothed while image 1's is, both sharing the
  // pool's workers, so that both maps' files are encoded while the smoothings go on; the last
  // stage then waits for it. Neither smoothing reads what the other writes. Declared after
  // everything the smoothing uses, so that it is waited for first on every path.
  pool_task second_smoothing;
  auto smooth_first = [&] {
    if (pool.workers() > 1) {
      second_smoothing = pool.run([&] {
        smooth(rgb2_arr, disp2, maps->occ2.data(), min_d2, max_d2, &*smoothing2, &rows2,
               &weights2);
      });
    }
    smooth(rgb1_arr, disp1, maps->occ1.data(), min_d1, max_d1, &*smoothing1, &rows1, &weights1);
  };
  auto smooth_second = [&] {
    if (second_smoothing.valid()) {
      second_smoothing.wait();
    } else {
      smooth(rgb2_arr, disp2, maps->occ2.data(), min_d2, max_d2, &*smoothing2, &rows2, &weights1);
    }
  };
  const std::vector<match_stage> stages = {
      {kWhat[0], search->progress1(), [&] { search->run([](int) {}, stop_search.get_token()); },
       match_map::disparity1, nullptr},
      {kWhat[1], search->progress2(), [&] { maps->search_seconds = search->seconds(); },
       match_map::disparity2, nullptr},
      {kWhat[2], nullptr,
       [&] {
         maps->occ1.reset(maps->size);
         detect_occlusion_fast(width, height, disp1, disp2, min_d1, max_d1, s.disp_tol,
                               maps->occ1.data(), pool);
       },
       match_map::occlusion1, nullptr},
      {kWhat[3], nullptr,
       [&] {
         maps->occ2.reset(maps->size);
         detect_occlusion_fast(width, height, disp2, disp1, min_d2, max_d2, s.disp_tol,
                               maps->occ2.data(), pool);
       },
       match_map::occlusion2, nullptr},
      {kWhat[4], nullptr,
       [&] {
         fill_occlusion_fast(width, height, disp1, maps->occ1.data(), min_d1, false, pool);
       },
       match_map::disparity1, nullptr},
      {kWhat[5], nullptr,
       [&] { fill_occlusion_fast(width, height, disp2, maps->occ2.data(), max_d2, true, pool); },
       match_map::disparity2, nullptr},
      {kWhat[6], &*smoothing1, smooth_first, match_map::disparity1, &rows1},
      {kWhat[7], &*smoothing2, smooth_second, match_map::disparity2, &rows2},
  };
  return run(stages, [&] { stop_search.request_stop(); });
}
