// tolvane: the stereo matcher. Reads tolvane_input.txt, computes both disparity maps, checks
// them against each other, fills and smooths the inconsistent pixels, and writes the maps.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "main/command_line.h"
#include "main/early_load.h"
#include "main/image_io.h"
#include "main/map_files.h"
#include "main/parameters.h"
#include "main/program_help.h"
#include "main/run_reporting_failures.h"
#include "pipeline/pipeline.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/page_memory.h"
#include "util/progress.h"
#include "util/run_clock.h"
#include "util/run_limits.h"
#include "util/thread_pool.h"
#include "util/threads.h"

namespace {

// Middlebury's time file: the run's seconds on one line.
void write_seconds(const std::string& name, double seconds) {
  unique_file fp(std::fopen(name.c_str(), "w"));
  if (!fp || std::fprintf(fp.get(), "%.3f\n", seconds) < 0 || std::fclose(fp.release()) != 0) {
    const int error = errno;
    throw image_error("cannot write " + name + ": " + std::strerror(error));
  }
}

const program_description program = {"tolvane", "tolvane_input.txt", true, tolvane_help};

// Both images of the pair as the stages hold them: colours packed one word a pixel.
struct stereo_pair {
  int width = 0, height = 0;
  page_array<std::uint32_t> rgb1, rgb2;
};

// The maps' files, and the run's seconds with Middlebury names (empty: none).
struct run_files {
  match_file_names maps;
  std::string time;
};

// The folder part of a file name, with its slash ("" for none).
std::string folder_of(const std::string& name) {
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
  if (!options.middlebury.empty()) {
    maps.pfm1 = folder_of(p.filename_disp1) + "disp0" + options.middlebury + ".pfm";
    maps.pfm2 = folder_of(p.filename_disp2) + "disp1" + options.middlebury + ".pfm";
    files.time = folder_of(p.filename_disp1) + "time" + options.middlebury + ".txt";
  } else if (options.pfm) {
    maps.pfm1 = name_beside(p.filename_disp1, ".pfm");
    maps.pfm2 = name_beside(p.filename_disp2, ".pfm");
  }
  maps.subpixel = options.subpixel;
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
  std::fclose(fp);
  if (!read_ok) return false;
  // Both raw maps go beside their disparity files; two names that differ only in their
  // extension would give one file for both maps.
  const match_file_names files = run_files_of(options, *p).maps;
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

// One image's colours: a PNG file decoded straight into them, any other loaded as an image
// array, packed and released. False after a reported failure.
bool load_colours(early_load* image, page_array<std::uint32_t>* rgb, int* width, int* height) {
  c_array<std::uint32_t> colours;
  if (image->take_packed(&colours, width, height)) {
    rgb->adopt(colours.release(), elems(*width, *height));
    return true;
  }
  int* raw = nullptr;
  if (image->load(&raw, width, height) != 0) return false;
  c_array<int> image_arr(raw);
  // The readers deliver samples of 0..255 only.
  if (!pack_colours(*width, *height, image_arr.get(), rgb)) error_handler("pack_colours");
  return true;
}

// Loads both images and checks their sizes; false after a reported failure. With more than
// one thread, image 2 is decoded while image 1 loads.
bool load_stereo_pair(const tolvane_parameters& p, int threads, stereo_pair* pair) {
  early_load image2(
      p.filename2,
      {.ahead = threads > 1, .packed = true, .run_bytes_per_pixel = kMatchRunBytesPerPixel});
  early_load image1(p.filename1, {.packed = true, .run_bytes_per_pixel = kMatchRunBytesPerPixel});
  int width1 = 0, height1 = 0, width = 0, height = 0;
  if (!load_colours(&image1, &pair->rgb1, &width1, &height1)) return false;
  if (!run_fits_memory(width1, height1, kMatchRunBytesPerPixel)) return false;
  if (!load_colours(&image2, &pair->rgb2, &width, &height)) return false;
  const std::string fault =
      stereo_pair_size_fault(p.filename1, width1, height1, p.filename2, width, height);
  if (!fault.empty()) {
    std::printf("Error: %s\n", fault.c_str());
    return false;
  }
  pair->width = width;
  pair->height = height;
  return true;
}

int run(const command_line& options) {
  const auto start = std::chrono::steady_clock::now();
  tolvane_parameters p;
  if (!read_parameter_file(options, &p)) return 1;
  const run_files files = run_files_of(options, p);
  // The run's one pool; image 2 is decoded ahead on a thread of its own.
  thread_pool pool(thread_count());
  const int threads = pool.workers();
  stereo_pair pair;
  if (!load_stereo_pair(p, threads, &pair)) return 1;
  const double load_seconds = seconds_since(start);

  const int width = pair.width, height = pair.height;
  map_writer writer;
  std::vector<double> seconds;
  double search_seconds = 0;
  const int status = match_into_files(width, height, pair.rgb1.data(), pair.rgb2.data(), p,
                                      files.maps, pool, writer, stdout, &seconds, &search_seconds);
  const double run_seconds = seconds_since(start);
  if (status == 0 && !files.time.empty()) write_seconds(files.time, run_seconds);
  if (options.verbose) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvane: loading the images: %.3f s\n", load_seconds);
    for (std::size_t k = 0; k < seconds.size(); ++k) {
      if (seconds[k] < 0) continue;  // not computed: the run ended before
      std::fprintf(stderr, "tolvane: %s: %.3f s\n", kMatchStageNames[k], seconds[k]);
    }
    if (search_seconds > 0) {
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
  return run_reporting_failures([&] { return run(options); });
}
