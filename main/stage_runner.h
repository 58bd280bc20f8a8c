// The stage sequence of the stereo matcher: each stage computes, prints its start and end lines
// and writes one map. With one thread each stage computes and writes before the next one
// starts. With more, the stages compute one after another without waiting for the files, PNG
// maps are encoded in memory on threads of their own (a map that its stage completes row by
// row, as the rows come), and one thread prints the lines and writes the files in order: a
// stage's start line is printed only after every earlier file has been written, and a file only
// after its stage's end line, so a run that fails ends with exactly the lines and files of the
// in-order run.
#ifndef MAIN_STAGE_RUNNER_H
#define MAIN_STAGE_RUNNER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/page_memory.h"
#include "util/progress.h"
#include "util/row_feed.h"

// What a stage leaves to write: 8-bit levels (0..255) to a file and, when raw is not empty, the
// raw disparities to the side files named (each one only when its name is not empty).
struct map_output {
  std::string name;
  image_vector<int> levels;
  // For a PNG file, instead of levels: their low bytes, which is what the file holds.
  image_vector<unsigned char> bytes = {};
  image_vector<float> raw = {};
  std::string pfm_file = {};    // raw as a float32 PFM file
  std::string kitti_file = {};  // raw as a 16-bit PNG of |disparity| x 256
  float unknown = 0;            // the raw value of a pixel without a disparity (0 in the PNG)
};

struct stage_step {
  const char* what;  // "Getting the disparity map for image 1"
  // The stage's progress: a meter of the work's own, hidden until the runner shows it at the
  // stage's start line and outliving the run (null: none).
  progress_meter* progress;
  std::function<void()> compute;
  std::function<map_output()> output;  // called right after compute, before the next stage
  // For a stage that completes its map row by row and writes it as a PNG file: the file's name,
  // and attach(feed), which makes the stage's work hand each row's bytes, as the file holds them,
  // to feed as soon as the row is complete; the rows may come as soon as the stage before has
  // begun (its work may start early), and may still come after the feed is closed (they are
  // then dropped). With more than one thread, the runner attaches a stage's feed before the
  // stage before it computes and encodes the file as the rows come. Empty for other stages.
  std::string stream_name = {};
  std::function<void(const std::shared_ptr<row_feed>&)> attach = {};
};

// A file beside a map: its name with the extension (from the last dot) replaced by ending.
std::string name_beside(const std::string& name, const char* ending);

// Runs the stages with up to `threads` threads. Returns 0 after every stage has run and written,
// 1 after a failure already reported on standard output (an unsupported extension); a failed
// write or computation throws. When a write ends the run early, abandon() is called (from any
// thread) at once, so that work under way for later stages can stop; nothing more is computed.
// When seconds is given, it gets each stage's computing time.
int run_stages(const std::vector<stage_step>& stages, int width, int height, int threads,
               const std::function<void()>& abandon, std::vector<double>* seconds = nullptr);

#endif  // MAIN_STAGE_RUNNER_H
