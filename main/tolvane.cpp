// tolvane: the stereo matcher. Reads tolvane_input.txt, computes both disparity maps, checks
// them against each other, fills and smooths the inconsistent pixels, and writes the maps.
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "algorithms/huge_page_array.h"
#include "main/background_writer.h"
#include "main/command_line.h"
#include "main/image_io.h"
#include "main/parameters.h"
#include "main/program_help.h"
#include "main/run_reporting_failures.h"
#include "pfm/pfm.h"
#include "png/png_io.h"
#include "util/c_array.h"
#include "util/image_memory.h"
#include "util/progress.h"
#include "util/thread_count.h"

namespace {

const program_description program = {"tolvane", "tolvane_input.txt", true, tolvane_help};

// The raw map beside a disparity file: its name with the extension replaced by pfm.
std::string pfm_name(const std::string& name) {
  return name.substr(0, name.rfind('.')) + ".pfm";
}

// The maps are written either at once or, with more than one thread, by a background writer
// while the next stage computes. The writer takes PNG files only, from a copy of the 8-bit
// levels (and of the raw map for --pfm); other formats are written at once. A stage's start
// line is printed only after every earlier write has succeeded, so standard output, the files
// and the point where a failed write ends the run are those of a run that writes each map
// before going on.
struct map_writer {
  background_writer* writer;  // null: every write at once
  int width, height;
  bool pfm;

  // Writes levels_arr (0..255), and with a raw map its PFM beside it. False after an
  // unsupported extension has been reported.
  bool write(const std::string& name, const int* levels_arr, const int* raw_arr) const {
    const std::size_t n = elems(width, height);
    if (writer != nullptr && format_of_filename(name.c_str()) == image_format::png) {
      std::vector<unsigned char> levels(n);
      for (std::size_t k = 0; k < n; ++k) levels[k] = static_cast<unsigned char>(levels_arr[k]);
      std::vector<int> raw;
      if (raw_arr != nullptr) raw.assign(raw_arr, raw_arr + n);
      writer->submit([name, levels = std::move(levels), raw = std::move(raw), w = width,
                      h = height, pfm = raw_arr != nullptr] {
        write_gray_bytes_into_png(name.c_str(), w, h, levels.data());
        if (pfm) write_disparity_arr_into_pfm(pfm_name(name).c_str(), raw.data(), w, h);
      });
      return true;
    }
    std::string writable = name;
    if (write_image(writable.data(), const_cast<int*>(levels_arr), width, height) != 0) {
      return false;
    }
    if (raw_arr != nullptr) {
      write_disparity_arr_into_pfm(pfm_name(name).c_str(), raw_arr, width, height);
    }
    return true;
  }

  // A disparity map scaled to 0..255 over its own search range.
  bool disparity(const std::string& name, const huge_page_array<int>& disp_arr, int min_d,
                 int max_d) const {
    huge_page_array<int> normalized_arr(elems(width, height), true);
    normalize_image(disp_arr.data(), normalized_arr.data(), width * height, min_d, max_d);
    return write(name, normalized_arr.data(), pfm ? disp_arr.data() : nullptr);
  }

  // An occlusion map, unscaled.
  bool occlusion(const std::string& name, const huge_page_array<int>& occ_arr) const {
    return write(name, occ_arr.data(), nullptr);
  }
};

// Prints the start line of a stage, runs call(progress meter), prints its end line. With a
// background writer the call starts at once and the start line waits for the earlier writes;
// a failed write ends the run (once the call has returned) without it.
template <typename Call>
void stage(background_writer* writer, const char* what, const char* progress_label,
           long long progress_units, Call call) {
  std::optional<progress_meter> meter;
  if (progress_label != nullptr) {
    meter.emplace(progress_label, progress_units, stderr_is_terminal(), true);
  }
  progress_meter* progress = meter ? &*meter : nullptr;
  if (writer == nullptr) {
    std::printf("%s ...\n", what);
    if (progress != nullptr) progress->show();
    call(progress);
  } else {
    std::future<void> running = std::async(std::launch::async, [&] { call(progress); });
    writer->wait();
    std::printf("%s ...\n", what);
    if (progress != nullptr) progress->show();
    running.get();
  }
  meter.reset();
  std::printf("%s ... done.\n", what);
}

int run(const command_line& options) {
  const char* parameter_file = options.parameter_file.c_str();
  std::FILE* fp = std::fopen(parameter_file, "r");
  if (fp == nullptr) {
    std::printf("%s not found!\n", parameter_file);
    return 1;
  }
  tolvane_parameters p;
  const bool read_ok = read_tolvane_parameters(fp, parameter_file, &p);
  std::fclose(fp);
  if (!read_ok) return 1;
  const int min_d1 = p.min_d1, max_d1 = p.max_d1;
  const int min_d2 = -max_d1, max_d2 = -min_d1;

  int* raw = nullptr;
  int width = 0, height = 0;
  if (load_rgb_image(p.filename1.data(), &raw, &width, &height) != 0) return 1;
  c_array<int> I1_arr(raw);
  const int width1 = width, height1 = height;
  // Both images, the four maps and the scratch arrays of the disparity search (gray levels,
  // gradients and three cost slices) take about 96 bytes a pixel.
  if (!run_fits_memory(width1, height1, 96)) return 1;
  if (load_rgb_image(p.filename2.data(), &raw, &width, &height) != 0) return 1;
  c_array<int> I2_arr(raw);
  if (width1 != width || height1 != height) {
    std::printf("Error: image 1 (%s) is %d x %d but image 2 (%s) is %d x %d; both images must "
                "have the same size\n",
                p.filename1.c_str(), width1, height1, p.filename2.c_str(), width, height);
    return 1;
  }
  if (width < 2) {
    std::printf("Error: the images are %d x %d; they must be at least 2 columns wide\n", width,
                height);
    return 1;
  }
  const std::size_t n = elems(width, height);
  // The stages run one after another; inside a stage the work is shared by the threads.
  const int threads = thread_count();

  // The background writer is used only when the run has more than one thread.
  std::optional<background_writer> background;
  if (threads > 1) background.emplace();
  background_writer* writer = background ? &*background : nullptr;
  const map_writer out{writer, width, height, options.pfm};
  const long long range = static_cast<long long>(max_d1) - min_d1 + 1;

  huge_page_array<int> disp1_arr(n, true);
  stage(writer, "Getting the disparity map for image 1", "disparity search, image 1", range,
        [&](progress_meter* progress) {
          compute_disparity_map_fast(width, height, I1_arr.get(), I2_arr.get(), min_d1, max_d1,
                                     p.radius, p.alpha, p.max_cost_color, p.max_cost_gradient,
                                     disp1_arr.data(), threads, progress);
        });
  if (!out.disparity(p.filename_disp1, disp1_arr, min_d1, max_d1)) return 1;

  huge_page_array<int> disp2_arr(n, true);
  stage(writer, "Getting the disparity map for image 2", "disparity search, image 2", range,
        [&](progress_meter* progress) {
          compute_disparity_map_fast(width, height, I2_arr.get(), I1_arr.get(), min_d2, max_d2,
                                     p.radius, p.alpha, p.max_cost_color, p.max_cost_gradient,
                                     disp2_arr.data(), threads, progress);
        });
  if (!out.disparity(p.filename_disp2, disp2_arr, min_d2, max_d2)) return 1;

  huge_page_array<int> occ1_arr;
  stage(writer, "Detecting occlusions in depth map for image 1", nullptr, 0, [&](progress_meter*) {
    occ1_arr.reset(n, true);
    detect_occlusion(width, height, disp1_arr.data(), disp2_arr.data(), min_d1, max_d1,
                     p.disp_tol, occ1_arr.data());
  });
  if (!out.occlusion(p.filename_occ1, occ1_arr)) return 1;

  huge_page_array<int> occ2_arr;
  stage(writer, "Detecting occlusions in image 2", nullptr, 0, [&](progress_meter*) {
    occ2_arr.reset(n, true);
    detect_occlusion(width, height, disp2_arr.data(), disp1_arr.data(), min_d2, max_d2,
                     p.disp_tol, occ2_arr.data());
  });
  if (!out.occlusion(p.filename_occ2, occ2_arr)) return 1;

  stage(writer, "Filling occlusions in image 1", nullptr, 0, [&](progress_meter*) {
    fill_occlusion_left_right(width, height, disp1_arr.data(), occ1_arr.data(), min_d1, max_d1);
  });
  if (!out.disparity(p.filename_disp1, disp1_arr, min_d1, max_d1)) return 1;

  stage(writer, "Filling occlusions in image 2", nullptr, 0, [&](progress_meter*) {
    fill_occlusion_right_left(width, height, disp2_arr.data(), occ2_arr.data(), min_d2, max_d2);
  });
  if (!out.disparity(p.filename_disp2, disp2_arr, min_d2, max_d2)) return 1;

  stage(writer, "Smoothing occlusions in image 1", "smoothing, image 1", height,
        [&](progress_meter* progress) {
          smooth_occlusion_weighted_median_fast(width, height, I1_arr.get(), disp1_arr.data(),
                                                occ1_arr.data(), min_d1, max_d1, p.radius_smooth,
                                                p.sigma_space, p.sigma_color, threads, progress);
        });
  if (!out.disparity(p.filename_disp1, disp1_arr, min_d1, max_d1)) return 1;

  stage(writer, "Smoothing occlusions in image 2", "smoothing, image 2", height,
        [&](progress_meter* progress) {
          smooth_occlusion_weighted_median_fast(width, height, I2_arr.get(), disp2_arr.data(),
                                                occ2_arr.data(), min_d2, max_d2, p.radius_smooth,
                                                p.sigma_space, p.sigma_color, threads, progress);
        });
  if (!out.disparity(p.filename_disp2, disp2_arr, min_d2, max_d2)) return 1;
  if (writer != nullptr) writer->wait();
  return 0;
}

}  // namespace
int main(int argc, char** argv) {
  command_line options;
  const int status = parse_command_line(argc, argv, program, &options);
  if (status >= 0) return status;
  return run_reporting_failures([&] { return run(options); });
}
