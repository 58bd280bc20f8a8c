// tolvane: the stereo matcher. Reads tolvane_input.txt, computes both disparity maps, checks
// them against each other, fills and smooths the inconsistent pixels, and writes the maps.
#include <cstdio>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "main/command_line.h"
#include "main/image_io.h"
#include "main/parameters.h"
#include "main/program_help.h"
#include "main/run_reporting_failures.h"
#include "pfm/pfm.h"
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

// Writes a disparity map scaled to 0..255 over its own search range, and with pfm its raw
// values beside it.
bool write_disparity_map(std::string name, std::vector<int>& disp_arr, int width, int height,
                         int min_d, int max_d, bool pfm) {
  std::vector<int> normalized_arr(elems(width, height));
  normalize_image(disp_arr.data(), normalized_arr.data(), width * height, min_d, max_d);
  if (write_image(name.data(), normalized_arr.data(), width, height) != 0) return false;
  if (pfm) write_disparity_arr_into_pfm(pfm_name(name).c_str(), disp_arr.data(), width, height);
  return true;
}

bool write_occlusion_map(std::string name, std::vector<int>& occ_arr, int width, int height) {
  return write_image(name.data(), occ_arr.data(), width, height) == 0;
}

// Prints the start line of a stage, runs it, prints its end line.
template <typename Call>
void stage(const char* what, Call call) {
  std::printf("%s ...\n", what);
  call();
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

  std::vector<int> disp1_arr(n);
  const long long range = static_cast<long long>(max_d1) - min_d1 + 1;
  stage("Getting the disparity map for image 1", [&] {
    progress_meter search1("disparity search, image 1", range);
    compute_disparity_map_fast(width, height, I1_arr.get(), I2_arr.get(), min_d1, max_d1,
                               p.radius, p.alpha, p.max_cost_color, p.max_cost_gradient,
                               disp1_arr.data(), threads, &search1);
  });
  if (!write_disparity_map(p.filename_disp1, disp1_arr, width, height, min_d1, max_d1, options.pfm)) return 1;

  std::vector<int> disp2_arr(n);
  stage("Getting the disparity map for image 2", [&] {
    progress_meter search2("disparity search, image 2", range);
    compute_disparity_map_fast(width, height, I2_arr.get(), I1_arr.get(), min_d2, max_d2,
                               p.radius, p.alpha, p.max_cost_color, p.max_cost_gradient,
                               disp2_arr.data(), threads, &search2);
  });
  if (!write_disparity_map(p.filename_disp2, disp2_arr, width, height, min_d2, max_d2, options.pfm)) return 1;

  std::vector<int> occ1_arr;
  stage("Detecting occlusions in depth map for image 1", [&] {
    occ1_arr.assign(n, 0);
    detect_occlusion(width, height, disp1_arr.data(), disp2_arr.data(), min_d1, max_d1,
                     p.disp_tol, occ1_arr.data());
  });
  if (!write_occlusion_map(p.filename_occ1, occ1_arr, width, height)) return 1;

  std::vector<int> occ2_arr;
  stage("Detecting occlusions in image 2", [&] {
    occ2_arr.assign(n, 0);
    detect_occlusion(width, height, disp2_arr.data(), disp1_arr.data(), min_d2, max_d2,
                     p.disp_tol, occ2_arr.data());
  });
  if (!write_occlusion_map(p.filename_occ2, occ2_arr, width, height)) return 1;

  stage("Filling occlusions in image 1", [&] {
    fill_occlusion_left_right(width, height, disp1_arr.data(), occ1_arr.data(), min_d1, max_d1);
  });
  if (!write_disparity_map(p.filename_disp1, disp1_arr, width, height, min_d1, max_d1, options.pfm)) return 1;

  stage("Filling occlusions in image 2", [&] {
    fill_occlusion_right_left(width, height, disp2_arr.data(), occ2_arr.data(), min_d2, max_d2);
  });
  if (!write_disparity_map(p.filename_disp2, disp2_arr, width, height, min_d2, max_d2, options.pfm)) return 1;

  stage("Smoothing occlusions in image 1", [&] {
    progress_meter smoothing1("smoothing, image 1", height);
    smooth_occlusion_weighted_median_fast(width, height, I1_arr.get(), disp1_arr.data(),
                                          occ1_arr.data(), min_d1, max_d1, p.radius_smooth,
                                          p.sigma_space, p.sigma_color, threads, &smoothing1);
  });
  if (!write_disparity_map(p.filename_disp1, disp1_arr, width, height, min_d1, max_d1, options.pfm)) return 1;

  stage("Smoothing occlusions in image 2", [&] {
    progress_meter smoothing2("smoothing, image 2", height);
    smooth_occlusion_weighted_median_fast(width, height, I2_arr.get(), disp2_arr.data(),
                                          occ2_arr.data(), min_d2, max_d2, p.radius_smooth,
                                          p.sigma_space, p.sigma_color, threads, &smoothing2);
  });
  if (!write_disparity_map(p.filename_disp2, disp2_arr, width, height, min_d2, max_d2, options.pfm)) return 1;
  return 0;
}

}  // namespace
int main(int argc, char** argv) {
  command_line options;
  const int status = parse_command_line(argc, argv, program, &options);
  if (status >= 0) return status;
  return run_reporting_failures([&] { return run(options); });
}
