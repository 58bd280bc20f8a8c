// The stereo matcher's stages as a graph on the run's pool: both disparity maps searched at
// once, the left-right check each way, the filling and the smoothing of the inconsistent pixels,
// each stage handed to an ordered output as it completes.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/both_disparity_maps_search.h"
#include "algorithms/fast.h"
#include "pipeline/ordered_output.h"
#include "pipeline/pipeline.h"
#include "pipeline/step_graph.h"
#include "util/progress.h"
#include "util/run_clock.h"

const char* const kMatchStageNames[kMatchStages] = {"Getting the disparity map for image 1",
                                                    "Getting the disparity map for image 2",
                                                    "Detecting occlusions in depth map for image 1",
                                                    "Detecting occlusions in image 2",
                                                    "Filling occlusions in image 1",
                                                    "Filling occlusions in image 2",
                                                    "Smoothing occlusions in image 1",
                                                    "Smoothing occlusions in image 2"};

match_map map_of_stage(int stage) {
  switch (stage) {
    case 2:
      return match_map::occlusion1;
    case 3:
      return match_map::occlusion2;
    default:
      return stage % 2 == 0 ? match_map::disparity1 : match_map::disparity2;
  }
}

namespace {

// A meter's callback that reports as the stage `what`; empty without a report.
progress_callback reporting_as(const match_progress& progress, const char* what) {
  if (!progress.report) return {};
  return [report = progress.report, what](double fraction) { report(what, fraction); };
}

}  // namespace

int match_stereo_pair(int width, int height, const std::uint32_t* rgb1_arr,
                      const std::uint32_t* rgb2_arr, const match_settings& s, thread_pool& pool,
                      const match_progress& progress, match_maps* maps, match_output& output,
                      std::stop_source stop, std::vector<double>* seconds) {
  const int threads = pool.workers();
  const int min_d1 = s.min_d1, max_d1 = s.max_d1;
  const int min_d2 = -max_d1, max_d2 = -min_d1;
  int* disp1 = maps->disp1.data();
  int* disp2 = maps->disp2.data();

  const bool terminal = progress.terminal && stderr_is_terminal();
  std::optional<progress_meter> smoothing1, smoothing2;
  if (progress.report) {
    smoothing1.emplace("smoothing, image 1", height, reporting_as(progress, kMatchStageNames[6]),
                       true);
    smoothing2.emplace("smoothing, image 2", height, reporting_as(progress, kMatchStageNames[7]),
                       true);
  } else {
    smoothing1.emplace("smoothing, image 1", height, terminal, true);
    smoothing2.emplace("smoothing, image 2", height, terminal, true);
  }
  // Made here for its meters; it searches only when its step runs.
  std::optional<both_disparity_maps_search> search;
  if (progress.report) {
    search.emplace(pool, width, height, rgb1_arr, rgb2_arr, min_d1, max_d1, s.radius, s.alpha,
                   s.max_cost_color, s.max_cost_gradient, disp1, disp2,
                   reporting_as(progress, kMatchStageNames[0]),
                   reporting_as(progress, kMatchStageNames[1]));
  } else {
    search.emplace(pool, width, height, rgb1_arr, rgb2_arr, min_d1, max_d1, s.radius, s.alpha,
                   s.max_cost_color, s.max_cost_gradient, disp1, disp2, terminal);
  }

  if (maps->subpixel()) search->keep_offsets(maps->offset1.data(), maps->offset2.data());

  std::vector<double> stage_seconds(kMatchStages, -1.0);
  // Each stage goes to the ordered output from the thread that completed it; once the run is
  // stopping, a stage may have been cut short and nothing goes.
  auto complete = [&](ordered_output& out, int stage, std::chrono::steady_clock::time_point start,
                      const std::stop_token& halt) {
    if (halt.stop_requested()) return;
    stage_seconds[static_cast<std::size_t>(stage)] = seconds_since(start);
    out.deliver(stage, output.completed(stage, *maps));
  };

  // Both maps are smoothed with the same sigmas and window. On a pool of one, one after the
  // other, and the second pass takes the first's weights; otherwise both at once, sharing the
  // pool's workers row by row, each pass with weights of its own.
  bilateral_weight_table weights1, weights2;
  auto smooth = [&](ordered_output& out, int stage, const std::stop_token& halt) {
    const auto start = std::chrono::steady_clock::now();
    const bool first = stage == 6;
    weighted_median_options options;
    options.progress = first ? &*smoothing1 : &*smoothing2;
    options.weights = threads > 1 && !first ? &weights2 : &weights1;
    options.on_row = output.rows(stage);
    options.stop = halt;
    smooth_weighted_median_fast_packed(
        width, height, first ? rgb1_arr : rgb2_arr, first ? disp1 : disp2,
        first ? maps->occ1.data() : maps->occ2.data(), first ? min_d1 : min_d2,
        first ? max_d1 : max_d2, s.radius_smooth, s.sigma_space, s.sigma_color, pool, options);
    if (maps->subpixel() && !halt.stop_requested()) {
      weighted_median_fractions(
          width, height, first ? rgb1_arr : rgb2_arr,
          first ? maps->filled1.data() : maps->filled2.data(),
          first ? maps->occ1.data() : maps->occ2.data(), first ? disp1 : disp2,
          first ? min_d1 : min_d2, first ? max_d1 : max_d2, s.radius_smooth, s.sigma_space,
          s.sigma_color, first ? maps->median1.data() : maps->median2.data(), pool);
    }
    complete(out, stage, start, halt);
  };

  std::vector<progress_meter*> meters = {
      search->progress1(), search->progress2(), nullptr, nullptr, nullptr, nullptr,
      &*smoothing1,        &*smoothing2};
  // Declared after everything the stages use: it is stopped and joined first on every path.
  ordered_output out(meters, output, output.writes_in_background(), stop);

  step_graph graph;
  // Both maps at once, each delivered as soon as it is complete; each map's time runs from the
  // end of the other one's, or from the start.
  const int searched = graph.add([&](std::stop_token halt) {
    std::mutex mutex;
    auto last_done = std::chrono::steady_clock::now();
    search->run(
        [&](int map) {
          std::chrono::steady_clock::time_point start;
          {
            std::lock_guard<std::mutex> lock(mutex);
            start = last_done;
            last_done = std::chrono::steady_clock::now();
          }
          if (maps->subpixel()) {
            // The winners, before the stages after the search change the map.
            const page_array<int>& from = map == 1 ? maps->disp1 : maps->disp2;
            std::copy(from.data(), from.data() + maps->size,
                      (map == 1 ? maps->wta1 : maps->wta2).data());
          }
          complete(out, map - 1, start, halt);
        },
        halt);
    maps->search_seconds = search->seconds();
  });
  const int checked1 = graph.add(
      [&](std::stop_token halt) {
        const auto start = std::chrono::steady_clock::now();
        maps->occ1.reset(maps->size);
        detect_occlusion_fast(width, height, disp1, disp2, min_d1, max_d1, s.disp_tol,
                              maps->occ1.data(), pool);
        complete(out, 2, start, halt);
      },
      {searched});
  const int checked2 = graph.add(
      [&](std::stop_token halt) {
        const auto start = std::chrono::steady_clock::now();
        maps->occ2.reset(maps->size);
        detect_occlusion_fast(width, height, disp2, disp1, min_d2, max_d2, s.disp_tol,
                              maps->occ2.data(), pool);
        complete(out, 3, start, halt);
      },
      {searched});
  const int filled1 = graph.add(
      [&](std::stop_token halt) {
        const auto start = std::chrono::steady_clock::now();
        fill_occlusion_fast(width, height, disp1, maps->occ1.data(), min_d1, false, pool);
        if (maps->subpixel()) std::copy(disp1, disp1 + maps->size, maps->filled1.data());
        complete(out, 4, start, halt);
      },
      {checked1, checked2});
  const int filled2 = graph.add(
      [&](std::stop_token halt) {
        const auto start = std::chrono::steady_clock::now();
        fill_occlusion_fast(width, height, disp2, maps->occ2.data(), max_d2, true, pool);
        if (maps->subpixel()) std::copy(disp2, disp2 + maps->size, maps->filled2.data());
        complete(out, 5, start, halt);
      },
      {checked1, checked2});
  graph.add([&](std::stop_token halt) { smooth(out, 6, halt); }, {filled1});
  graph.add([&](std::stop_token halt) { smooth(out, 7, halt); }, {filled2});

  std::exception_ptr failure;
  try {
    graph.run(pool, stop);
  } catch (...) {
    failure = std::current_exception();
  }
  const int status = out.finish();
  if (failure) std::rethrow_exception(failure);
  if (seconds != nullptr) *seconds = stage_seconds;
  return status;
}
