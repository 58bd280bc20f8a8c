// quirel: the disparity smoother. Reads quirel_input.txt and replaces every pixel of an 8-bit
// disparity map by its colour-guided weighted median.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "main/command_line.h"
#include "main/early_load.h"
#include "main/image_io.h"
#include "main/parameters.h"
#include "main/program_help.h"
#include "main/run_reporting_failures.h"
#include "main/write_map.h"
#include "pipeline/pipeline.h"
#include "png/png_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/image_memory.h"
#include "util/progress.h"
#include "util/row_feed.h"
#include "util/run_clock.h"
#include "util/thread_pool.h"
#include "util/threads.h"

namespace {

const program_description program = {"quirel", "quirel_input.txt", false, quirel_help};

int run(const command_line& options) {
  const auto start = std::chrono::steady_clock::now();
  const char* parameter_file = options.parameter_file.c_str();
  std::FILE* fp = std::fopen(parameter_file, "r");
  if (fp == nullptr) {
    std::printf("%s not found!\n", parameter_file);
    return 1;
  }
  quirel_parameters p;
  const bool read_ok = read_quirel_parameters(fp, parameter_file, &p);
  std::fclose(fp);
  if (!read_ok) return 1;

  // With more than one thread, the map is decoded while the reference image loads. The smoothing
  // needs the image's colours alone, packed one word a pixel: a PNG image is decoded straight
  // into them, any other loaded as an array and packed.
  const int threads = thread_count();
  early_load map(p.filename_disp, true, threads > 1, 64);
  early_load image(p.filename_image, false, false, 64, true);
  page_array<std::uint32_t> colours;
  int* raw = nullptr;
  int width = 0, height = 0;
  c_array<std::uint32_t> decoded;
  if (image.take_packed(&decoded, &width, &height)) {
    colours.adopt(decoded.release(), elems(width, height));
  } else {
    if (image.load(&raw, &width, &height) != 0) return 1;
    c_array<int> image_arr(raw);
    // The readers deliver samples of 0..255 only.
    if (!pack_colours(width, height, image_arr.get(), &colours)) error_handler("pack_colours");
  }
  const int image_width = width, image_height = height;
  // The reference image, the map and the smoothing's planes, guide and result take about 64
  // bytes a pixel.
  if (!run_fits_memory(image_width, image_height, 64)) return 1;
  if (map.load(&raw, &width, &height) != 0) return 1;
  c_array<int> disp_arr(raw);
  const std::string fault = smoothing_size_fault(p.filename_image, image_width, image_height,
                                                 p.filename_disp, width, height);
  if (!fault.empty()) {
    std::printf("Error: %s\n", fault.c_str());
    return 1;
  }

  const double load_seconds = seconds_since(start);
  // With more than one thread, a PNG map is encoded as the smoothing completes its rows; the
  // file is written once the smoothing is done, as ever. However the smoothing ends, the rows
  // stop going to the feed and it is closed, which ends an encoding still waiting for rows,
  // before the encoding thread is joined.
  const std::string& out_name = p.filename_disp_smooth;
  std::shared_ptr<row_feed> feed;
  std::future<std::vector<unsigned char>> encoded;
  row_hook rows;
  thread_group encoder;
  struct feed_closer {
    row_hook* rows;
    row_feed* feed;
    ~feed_closer() {
      *rows = row_hook();
      if (feed != nullptr) feed->close();
    }
  } closer{&rows, nullptr};
  if (threads > 1 && format_of_filename(out_name.c_str()) == image_format::png) {
    feed = std::make_shared<row_feed>(width, height);
    row_feed* f = feed.get();
    encoded = encode_png_from_feed(&encoder, out_name, width, height, feed);
    closer.feed = f;
    rows = [f, width](int i, const int* values) {
      unsigned char* out = f->row(i);
      for (int x = 0; x < width; ++x) out[x] = static_cast<unsigned char>(values[x]);
      f->finished(i);
    };
  }
  std::printf("Smoothing the disparities ...\n");
  const int min_d1 = 0, max_d1 = 255;
  const auto smoothing_start = std::chrono::steady_clock::now();
  {
    progress_meter smoothing("smoothing", height);
    thread_pool pool(threads);
    weighted_median_options smoothing_options;
    smoothing_options.progress = &smoothing;
    smoothing_options.on_row = &rows;
    smooth_weighted_median_fast_packed(width, height, colours.data(), disp_arr.get(), nullptr,
                                       min_d1, max_d1, p.radius, p.sigma_space, p.sigma_color,
                                       pool, smoothing_options);
  }
  const double smoothing_seconds = seconds_since(smoothing_start);
  std::printf("Smoothing the disparities ... done.\n");

  const auto write_start = std::chrono::steady_clock::now();
  if (feed != nullptr) {
    rows = row_hook();
    if (!feed->all_finished()) {
      feed->finish_from(low_bytes_of(disp_arr.get(), elems(width, height)).data());
    }
    write_encoded_png(out_name.c_str(), encoded.get());
  } else if (write_map(p.filename_disp_smooth.data(), disp_arr.get(), width, height) != 0) {
    return 1;
  }
  if (options.verbose) {
    std::fflush(stdout);
    std::fprintf(stderr, "quirel: loading the images: %.3f s\n", load_seconds);
    std::fprintf(stderr, "quirel: smoothing: %.3f s\n", smoothing_seconds);
    std::fprintf(stderr, "quirel: writing the map: %.3f s\n", seconds_since(write_start));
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
  if (status >= 0) return status;
  return run_reporting_failures([&] { return run(options); });
}
