// tolvane: the stereo matcher. Reads tolvane_input.txt, computes both disparity maps, checks
// them against each other, fills and smooths the inconsistent pixels, and writes the maps.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "main/command_line.h"
#include "main/dataset_run.h"
#include "main/image_io.h"
#include "main/image_pair_run.h"
#include "main/map_files.h"
#include "main/parameters.h"
#include "main/program_help.h"
#include "main/run_reporting_failures.h"
#include "pipeline/pipeline.h"
#include "util/c_array.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/page_memory.h"
#include "util/progress.h"
#include "util/run_clock.h"
#include "util/run_limits.h"
#include "util/thread_pool.h"
#include "util/threads.h"

namespace {

// Turns a command line into one run and its exit status. main ends at once when parsing gives a
// status of zero or more; otherwise it hands the options to run_dataset or to run. run takes its
// parameters from the two-image options or from the parameter file, loads the images, may choose
// the disparity range from them, and passes it all to match_into_files. A reported failure comes
// back as false or 1, while an exception goes up to run_reporting_failures. run_files_of works out
// the output names both for the early name check and for the run, so the two agree.
const program_description program = {"tolvane", "tolvane_input.txt", true, tolvane_help};

// The maps' files, and the run's seconds with Middlebury names (empty: none).
struct run_files {
  match_file_names maps;
  std::string time;
};

// The folder part of a file name, with its slash ("" for none).
std::string folder_of(const std::string& name) {
  // "out/left.png" gives "out/", with the slash kept so that a name can be appended directly;
  // "left.png" gives "".
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

run_files run_files_of(const command_line& options, const tolvane_parameters& p) {
  run_files files;
  match_file_names& maps = files.maps;
  maps.disp1 = p.filename_disp1;
  maps.disp2 = p.filename_disp2;
  maps.occ1 = p.filename_occ1;
  maps.occ2 = p.filename_occ2;
  // This takes precedence over the plain PFM option, as both fill pfm1 and pfm2. Middlebury counts
  // views from 0, so image 1's map is disp0: "out/a.png" with the suffix "X" gives
  // "out/disp0X.pfm" and "out/timeX.txt".
  if (!options.middlebury.empty()) {
    maps.pfm1 = folder_of(p.filename_disp1) + "disp0" + options.middlebury + ".pfm";
    maps.pfm2 = folder_of(p.filename_disp2) + "disp1" + options.middlebury + ".pfm";
    files.time = folder_of(p.filename_disp1) + "time" + options.middlebury + ".txt";
  } else if (options.pfm) {
    maps.pfm1 = name_beside(p.filename_disp1, ".pfm");
    maps.pfm2 = name_beside(p.filename_disp2, ".pfm");
  }
  maps.subpixel = options.subpixel;
  // Independent of the choice above: these files can be asked for along with either kind of PFM
  // name.
  if (options.kitti) {
    maps.kitti1 = name_beside(p.filename_disp1, "_kitti.png");
    maps.kitti2 = name_beside(p.filename_disp2, "_kitti.png");
  }
  return files;
}

// Reads the parameter file and echoes its entries; false after a reported failure.
bool read_parameter_file(const command_line& options, tolvane_parameters* p) {
  const char* parameter_file = options.parameter_file.c_str();
  std::FILE* fp = std::fopen(parameter_file, "r");
  if (fp == nullptr) {
    std::printf("%s not found!\n", parameter_file);
    return false;
  }
  const bool read_ok = read_tolvane_parameters(fp, parameter_file, p);
  // Closed before the result is looked at, so a refused file is closed too.
  std::fclose(fp);
  if (!read_ok) return false;
  // Both raw maps go beside their disparity files; two names that differ only in their
  // extension would give one file for both maps.
  const match_file_names files = run_files_of(options, *p).maps;
  // Names that were not asked for are empty and skipped. Middlebury names pass as well, since
  // disp0 and disp1 keep them apart even in one folder.
  for (auto [option, first, second] : {std::tuple{"--pfm", files.pfm1, files.pfm2},
                                       std::tuple{"--kitti", files.kitti1, files.kitti2}}) {
    if (!first.empty() && first == second) {
      std::printf(
          "Error: with %s the disparity maps %s and %s would both be kept in %s; give "
          "them different names\n",
          option, p->filename_disp1.c_str(), p->filename_disp2.c_str(), first.c_str());
      return false;
    }
  }
  return true;
}

int run(const command_line& options) {
  const auto start = std::chrono::steady_clock::now();
  tolvane_parameters p;
  // A copy, because tolvane_parameters_of_pair stores the calibration it reads in the command, and
  // the depth and point output needs it later.
  image_pair_command command = options.pair;
  if (command.given ? !tolvane_parameters_of_pair(&command, &p)
                    : !read_parameter_file(options, &p)) {
    return 1;
  }
  const run_files files = run_files_of(options, p);
  // The run's one pool; image 2 is decoded ahead on a thread of its own.
  thread_pool pool(thread_count());
  const int threads = pool.workers();
  stereo_pair pair;
  if (!load_stereo_pair(p, threads, &pair)) return 1;
  // The range can only be estimated from loaded pixels, so until this has run min_d1 and max_d1 in
  // p may not be final.
  if (command.given && estimates_range(command) &&
      !choose_disparity_range(pair.width, pair.height, pair.rgb1.data(), pair.rgb2.data(), pool,
                              &p)) {
    return 1;
  }
  // Taken after the range has been chosen, so the time reported for loading includes that
  // estimate.
  const double load_seconds = seconds_since(start);

  const int width = pair.width, height = pair.height;
  map_writer writer;
  std::vector<double> seconds;
  double search_seconds = 0;
  // Refers to pair and command, which outlive the matching call. A run from a parameter file
  // passes an empty function instead.
  const auto after_pair_run = [&](const match_maps& maps) {
    warn_of_low_consistency(maps.occ1);
    write_depth_and_points(width, height, pair.rgb1.data(), maps, command);
  };
  const int status = match_into_files(
      width, height, pair.rgb1.data(), pair.rgb2.data(), p, files.maps, pool, writer, stdout,
      &seconds, &search_seconds,
      command.given ? std::function<void(const match_maps&)>(after_pair_run) : nullptr);
  const double run_seconds = seconds_since(start);
  if (status == 0 && !files.time.empty()) write_seconds(files.time, run_seconds);
  // Standard output is flushed first, so that these lines follow what was printed before when both
  // streams share a terminal.
  if (options.verbose) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvane: loading the images: %.3f s\n", load_seconds);
    for (std::size_t k = 0; k < seconds.size(); ++k) {
      if (seconds[k] < 0) continue;  // not computed: the run ended before
      std::fprintf(stderr, "tolvane: %s: %.3f s\n", kMatchStageNames[k], seconds[k]);
    }
    if (search_seconds > 0) {
      // Two maps, each pixel tried at max - min + 1 disparities: 1000 x 500 pixels with 0 to 59
      // make 60 million evaluations, or 120 M/s over 0.5 s. Widening to long long comes before the
      // subtraction, where a wide range could overflow int.
      const double evaluations =
          2.0 * static_cast<double>(elems(width, height)) *
          static_cast<double>(static_cast<long long>(p.max_d1) - p.min_d1 + 1);
      std::fprintf(stderr, "tolvane: disparity search of both maps: %.3f s, %.0f M evaluations/s\n",
                   search_seconds, evaluations / search_seconds / 1e6);
    }
    std::fprintf(stderr, "tolvane: whole run: %.3f s, peak memory %.1f MB\n", run_seconds,
                 peak_memory_mb());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  map_large_allocations();
  command_line options;
  const int status = parse_command_line(argc, argv, program, &options);
  if (status >= 0) return status;
  warn_about_thread_count(program.name);
  if (!options.dataset.empty()) return run_reporting_failures([&] { return run_dataset(options); });
  return run_reporting_failures([&] { return run(options); });
}
