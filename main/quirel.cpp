// quirel: the disparity smoother. Reads quirel_input.txt and replaces every pixel of an 8-bit
// disparity map by its colour-guided weighted median.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stop_token>
#include <string>
#include <utility>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "main/command_line.h"
#include "main/early_load.h"
#include "main/image_io.h"
#include "main/image_pair_run.h"
#include "main/map_files.h"
#include "main/parameters.h"
#include "main/program_help.h"
#include "main/run_reporting_failures.h"
#include "main/write_map.h"
#include "pipeline/ordered_output.h"
#include "pipeline/pipeline.h"
#include "pipeline/step_graph.h"
#include "util/c_array.h"
#include "util/image_memory.h"
#include "util/page_memory.h"
#include "util/progress.h"
#include "util/row_feed.h"
#include "util/run_clock.h"
#include "util/run_limits.h"
#include "util/thread_pool.h"
#include "util/threads.h"

namespace {

// Smooths an 8-bit disparity map under the guidance of a reference image's colours and writes the
// result to a file. main parses the command line and calls run inside run_reporting_failures,
// which turns the exceptions it handles into exit status 1. run fills the parameters, loads image
// and map, and hands one smoothing step to a step_graph on the thread pool. That step overwrites
// the map in memory and delivers it to an ordered_output, whose finish gives the status. A
// row_feed, when there is one, receives the rows during the smoothing.
const program_description program = {"quirel", "quirel_input.txt", false, quirel_help};

// The smoothing's start and end lines.
class smoothing_output : public ordered_output::presenter {
 public:
  // The stage number is ignored because this program has a single stage.
  void started(int) override { std::printf("Smoothing the disparities ...\n"); }
  void finished(int) override { std::printf("Smoothing the disparities ... done.\n"); }
};

// Returns 0 on success and nonzero after a failure; exceptions pass through to the caller.
int run(const command_line& options) {
  const auto start = std::chrono::steady_clock::now();
  quirel_parameters p;
  if (options.pair.given) {
    if (!quirel_parameters_of_pair(options.pair, &p)) return 1;
  } else {
    const char* parameter_file = options.parameter_file.c_str();
    std::FILE* fp = std::fopen(parameter_file, "r");
    if (fp == nullptr) {
      std::printf("%s not found!\n", parameter_file);
      return 1;
    }
    const bool read_ok = read_quirel_parameters(fp, parameter_file, &p);
    // Closed before the result is tested, so a failed read does not leave the file open.
    std::fclose(fp);
    if (!read_ok) return 1;
  }

  // With more than one thread, the map is decoded while the reference image loads. The smoothing
  // needs the image's colours alone, packed one word a pixel: a PNG image is decoded straight
  // into them, any other loaded as an array and packed.
  thread_pool pool(thread_count());
  const int threads = pool.workers();
  early_load map(
      p.filename_disp,
      {.gray = true, .ahead = threads > 1, .run_bytes_per_pixel = kSmoothRunBytesPerPixel});
  early_load image(p.filename_image,
                   {.packed = true, .run_bytes_per_pixel = kSmoothRunBytesPerPixel});
  page_array<std::uint32_t> colors;
  int* raw = nullptr;
  int width = 0, height = 0;
  c_array<std::uint32_t> decoded;
  if (image.take_packed(&decoded, &width, &height)) {
    // Ownership of the pixels moves from decoded to colors, without a copy.
    colors.adopt(decoded.release(), elems(width, height));
  } else {
    if (image.load(&raw, &width, &height) != 0) return 1;
    // Wrapped at once, because raw is used again for the map below.
    c_array<int> image_arr(raw);
    // The readers deliver samples of 0..255 only.
    if (!pack_colors(width, height, image_arr.get(), &colors)) error_handler("pack_colors");
  }
  // Loading the map overwrites width and height, so the image's size is kept here for the
  // comparison. From then on the two variables hold the map's size.
  const int image_width = width, image_height = height;
  if (!run_fits_memory(image_width, image_height, kSmoothRunBytesPerPixel)) return 1;
  if (map.load(&raw, &width, &height) != 0) return 1;
  c_array<int> disp_arr(raw);
  const std::string fault = smoothing_size_fault(p.filename_image, image_width, image_height,
                                                 p.filename_disp, width, height);
  if (!fault.empty()) {
    std::printf("Error: %s\n", fault.c_str());
    return 1;
  }
  const double load_seconds = seconds_since(start);

  // One stage: the smoothing, then the map written. With more than one thread a PNG map is
  // encoded as the smoothing completes its rows, and written once the smoothing is done.
  map_writer writer;
  map_files files(width, height, writer, threads > 1);
  const std::string& out_name = p.filename_disp_smooth;
  row_feed* feed = files.stream(out_name);
  row_hook rows;
  // Without a feed, rows stays empty and the map is written from disp_arr alone.
  if (feed != nullptr) {
    rows = [feed, width](int i, const int* values) {
      unsigned char* out = feed->row(i);
      for (int x = 0; x < width; ++x) out[x] = static_cast<unsigned char>(values[x]);
      // Reported only after the whole row is copied, so that the encoding does not take a
      // half-filled row.
      feed->finished(i);
    };
  }
  smoothing_output shown;
  progress_meter smoothing("smoothing", height, stderr_is_terminal(), true);
  double smoothing_seconds = 0;
  std::chrono::steady_clock::time_point smoothing_end;
  std::stop_source stop;
  // Declared after the objects it is given, so it is destroyed before them.
  ordered_output out({&smoothing}, shown, files.background(), stop);
  step_graph graph;
  graph.add([&](std::stop_token halt) {
    const auto smoothing_start = std::chrono::steady_clock::now();
    const int min_d1 = 0, max_d1 = 255;
    weighted_median_options smoothing_options;
    smoothing_options.progress = &smoothing;
    smoothing_options.on_row = &rows;
    smoothing_options.stop = halt;
    // The result replaces the input in disp_arr, which is read again below to build the output.
    smooth_weighted_median_fast_packed(width, height, colors.data(), disp_arr.get(), nullptr,
                                       min_d1, max_d1, p.radius, p.sigma_space, p.sigma_color, pool,
                                       smoothing_options);
    smoothing_end = std::chrono::steady_clock::now();
    smoothing_seconds = seconds_since(smoothing_start);
    // After a stop disp_arr may be only partly smoothed, so nothing is delivered.
    if (halt.stop_requested()) return;
    map_output result{out_name, {}, {}};
    // One of the two forms is filled: a 640 x 480 PNG map gets 307200 bytes, any other format as
    // many ints.
    if (format_of_filename(out_name.c_str()) == image_format::png) {
      result.bytes = low_bytes_of(disp_arr.get(), elems(width, height));
    } else {
      result.levels.assign(disp_arr.get(), disp_arr.get() + elems(width, height));
    }
    out.deliver(0, files.written(std::move(result), feed));
  });
  std::exception_ptr failure;
  try {
    graph.run(pool, stop);
  } catch (...) {
    // Held back so that out.finish() still runs before the exception leaves run.
    failure = std::current_exception();
  }
  const int status = out.finish();
  if (failure) std::rethrow_exception(failure);
  if (status != 0) return status;
  if (options.verbose) {
    std::fflush(stdout);
    std::fprintf(stderr, "quirel: loading the images: %.3f s\n", load_seconds);
    std::fprintf(stderr, "quirel: smoothing: %.3f s\n", smoothing_seconds);
    // Counted from the end of the smoothing, so it includes building the output and waiting in
    // out.finish().
    std::fprintf(stderr, "quirel: writing the map: %.3f s\n", seconds_since(smoothing_end));
    std::fprintf(stderr, "quirel: whole run: %.3f s, peak memory %.1f MB\n", seconds_since(start),
                 peak_memory_mb());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  map_large_allocations();
  command_line options;
  const int status = parse_command_line(argc, argv, program, &options);
  // A negative status means carry on; zero or more ends the program with that status.
  if (status >= 0) return status;
  warn_about_thread_count(program.name);
  return run_reporting_failures([&] { return run(options); });
}
