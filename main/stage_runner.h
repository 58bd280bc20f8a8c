// The stage sequence of the stereo matcher: each stage computes, prints its start and end lines
// and writes one map. Two ways to run it give the same standard output and the same files:
//   run_stages_in_order: each stage computes and writes before the next one starts;
//   run_stages_overlapped: the stages compute one after another without waiting for the files,
//     PNG maps are encoded in memory on their own threads, and one thread prints the lines and
//     writes the files in order. A stage's start line is printed only after every earlier file
//     has been written, and a file only after its stage's end line, so a run that fails ends
//     with exactly the lines and files of the in-order run.
#ifndef MAIN_STAGE_RUNNER_H
#define MAIN_STAGE_RUNNER_H

#include <functional>
#include <string>
#include <vector>

#include "util/huge_pages.h"
#include "util/progress.h"

// What a stage leaves to write: 8-bit levels (0..255) to a file and, when raw is not empty, the
// raw disparities to a PFM file beside it.
struct map_output {
  std::string name;
  image_vector<int> levels;
  image_vector<int> raw;
  // For a PNG file, instead of levels: their low bytes, which is what the file holds.
  image_vector<unsigned char> bytes = {};
};

struct stage_step {
  const char* what;            // "Getting the disparity map for image 1"
  const char* progress_label;  // null: no progress shown
  long long progress_units;
  std::function<void(progress_meter*)> compute;
  std::function<map_output()> output;  // called right after compute, before the next stage
  // Optional. The overlapped run calls it, with the stage's meter, before the first stage
  // computes, in stage order: it may start work ahead that compute then completes. It must not
  // fail; the in-order run never calls it, and compute must work either way.
  std::function<void(progress_meter*)> begin = nullptr;
};

// The PFM file beside a map: its name with the extension replaced by pfm.
std::string pfm_name(const std::string& name);

// Each returns 0 after every stage has run and written, 1 after a failure already reported on
// standard output (an unsupported extension); a failed write throws image_error.
int run_stages_in_order(const std::vector<stage_step>& stages, int width, int height);
int run_stages_overlapped(const std::vector<stage_step>& stages, int width, int height);

#endif  // MAIN_STAGE_RUNNER_H
