// tolvane --dataset DIR: every scene of the folder on the run's pool, one after another, each
// result written where the dataset's evaluation reads it.
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "algorithms/disparity_range.h"
#include "main/dataset_run.h"
#include "main/image_pair_run.h"
#include "main/map_files.h"
#include "util/image_error.h"
#include "util/progress.h"
#include "util/run_clock.h"
#include "util/thread_pool.h"
#include "util/threads.h"

namespace {

// Writes the raw maps only: the 8-bit maps of a dataset run have no names and are skipped.
class raw_map_writer : public map_writer {
 public:
  int write_levels(const std::string& name, const int* levels, int width, int height) override {
    return name.empty() ? 0 : map_writer::write_levels(name, levels, width, height);
  }
  int write_png(const std::string& name, const std::vector<unsigned char>& png_bytes) override {
    return name.empty() ? 0 : map_writer::write_png(name, png_bytes);
  }
};

// A scene's run: its range, its seconds, or why it failed.
struct scene_result {
  bool ok = false;
  int min_d = 0, max_d = 0;
  double seconds = 0;
  std::string failure;  // empty when the failure was reported already
};

// Matches one scene with the named options (their range, when given, for every scene).
// Throws image_error when a file cannot be read or written.
scene_result match_scene(const dataset_scene& scene, bool kitti, const command_line& options,
                         thread_pool& pool) {
  const image_pair_command& pair = options.pair;
  const auto start = std::chrono::steady_clock::now();
  scene_result result;
  tolvane_parameters p;
  static_cast<match_settings&>(p) = pair.match;
  bool estimate = pair.range_auto || !pair.range_given;
  if (!scene.calib.empty()) {
    // The calibration is part of a Middlebury scene, read even when --range overrides its ndisp.
    calibration calib;
    result.failure = read_calibration(scene.calib.c_str(), &calib);
    if (!result.failure.empty()) return result;
    if (!pair.range_given && !pair.range_auto && calib.ndisp > 0) {
      p.min_d1 = 0;
      p.max_d1 = calib.ndisp - 1;
      estimate = false;
    }
  }
  p.filename1 = scene.image1;
  p.filename2 = scene.image2;
  stereo_pair images;
  if (!load_stereo_pair(p, pool.workers(), &images)) return result;
  if (estimate) {
    result.failure = estimate_disparity_range(images.width, images.height, images.rgb1.data(),
                                              images.rgb2.data(), pool, &p.min_d1, &p.max_d1);
    if (!result.failure.empty()) return result;
  }
  // Only the map of image 1 is kept, with its sub-pixel offsets under --subpixel (the other
  // options of the raw maps name one pair's files and are refused).
  match_file_names files;
  files.subpixel = options.subpixel;
  if (kitti) {
    const std::size_t slash = scene.disparity.rfind('/');
    if (!make_output_folder(scene.disparity.substr(0, slash))) return result;
    files.kitti1 = scene.disparity;
  } else {
    files.pfm1 = scene.disparity;
  }
  raw_map_writer writer;
  if (match_into_files(images.width, images.height, images.rgb1.data(), images.rgb2.data(), p,
                       files, pool, writer, nullptr) != 0) {
    return result;
  }
  result.seconds = seconds_since(start);
  if (!scene.time.empty()) write_seconds(scene.time, result.seconds);
  result.ok = true;
  result.min_d = p.min_d1;
  result.max_d = p.max_d1;
  return result;
}

// On a terminal: the scenes done out of all and the time left, on one line of standard error
// redrawn in place.
class scene_meter {
 public:
  explicit scene_meter(int total) : total_(total), shown_(stderr_is_terminal()) { draw(); }
  ~scene_meter() { erase(); }
  scene_meter(const scene_meter&) = delete;
  scene_meter& operator=(const scene_meter&) = delete;

  // Erases the line, so that a scene's lines can be printed.
  void erase() {
    if (!shown_ || drawn_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", drawn_, "");
    std::fflush(stderr);
    drawn_ = 0;
  }
  // One more scene done; draws the line again.
  void advance() {
    ++done_;
    draw();
  }

 private:
  void draw() {
    if (!shown_ || done_ >= total_) return;
    std::fflush(stdout);
    std::string line =
        "tolvane: " + std::to_string(done_) + " of " + std::to_string(total_) + " scenes";
    if (done_ > 0) {
      const double left = seconds_since(start_) / done_ * (total_ - done_);
      line += ", about " + std::to_string(static_cast<long long>(left + 0.5)) + " s left";
    }
    erase();
    drawn_ = std::fprintf(stderr, "%s", line.c_str());
    std::fflush(stderr);
  }

  int total_;
  bool shown_;
  int done_ = 0;
  int drawn_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int run_dataset(const command_line& options) {
  bool kitti = false;
  const std::vector<dataset_scene> scenes =
      find_dataset_scenes(options.dataset, options.dataset_name, &kitti);
  if (kitti && !options.dataset_name.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "tolvane: --name is for Middlebury folders; %s is a KITTI folder, whose maps "
                 "go to disp_0/\n",
                 options.dataset.c_str());
    return 2;
  }
  if (!kitti && options.dataset_name.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "tolvane: the Middlebury folder %s needs --name NAME for its files "
                 "disp0NAME.pfm and timeNAME.txt\n",
                 options.dataset.c_str());
    return 2;
  }
  thread_pool pool(thread_count());
  int failed = 0;
  scene_meter meter(static_cast<int>(scenes.size()));
  for (const dataset_scene& scene : scenes) {
    scene_result result;
    try {
      result = match_scene(scene, kitti, options, pool);
    } catch (const image_error& e) {
      result.failure = e.what();
    } catch (const std::bad_alloc&) {
      result.failure = "out of memory";
    }
    meter.erase();
    if (result.ok) {
      std::printf("%s: range %d %d, %.3f s\n", scene.name.c_str(), result.min_d, result.max_d,
                  result.seconds);
      std::fflush(stdout);
    } else {
      ++failed;
      std::fflush(stdout);
      if (result.failure.empty()) {
        std::fprintf(stderr, "tolvane: scene %s failed\n", scene.name.c_str());
      } else {
        std::fprintf(stderr, "tolvane: scene %s failed: %s\n", scene.name.c_str(),
                     result.failure.c_str());
      }
    }
    meter.advance();
  }
  if (failed > 0) {
    std::fprintf(stderr, "tolvane: %d of %zu scenes failed\n", failed, scenes.size());
    return 1;
  }
  return 0;
}
