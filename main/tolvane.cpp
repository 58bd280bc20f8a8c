// tolvane: the stereo matcher. Reads tolvane_input.txt, computes both disparity maps, checks
// them against each other, fills and smooths the inconsistent pixels, and writes the maps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "algorithms/huge_page_array.h"
#include "main/command_line.h"
#include "main/early_load.h"
#include "main/image_io.h"
#include "main/parameters.h"
#include "main/program_help.h"
#include "main/run_reporting_failures.h"
#include "main/stage_runner.h"
#include "util/c_array.h"
#include "util/huge_pages.h"
#include "util/image_memory.h"
#include "util/progress.h"
#include "util/thread_count.h"

namespace {

const program_description program = {"tolvane", "tolvane_input.txt", true, tolvane_help};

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
  // Both raw maps go beside their disparity files; two names that differ only in their
  // extension would give one PFM file for both maps.
  if (options.pfm && pfm_name(p.filename_disp1) == pfm_name(p.filename_disp2)) {
    std::printf("Error: with --pfm the disparity maps %s and %s would both be kept in %s; give "
                "them different names\n",
                p.filename_disp1.c_str(), p.filename_disp2.c_str(),
                pfm_name(p.filename_disp1).c_str());
    return 1;
  }
  const int min_d1 = p.min_d1, max_d1 = p.max_d1;
  const int min_d2 = -max_d1, max_d2 = -min_d1;

  // With more than one thread, image 2 is decoded while image 1 loads. A PNG file is decoded
  // straight into the packed form the stages work on (6 bytes a pixel instead of the 12 of an
  // image array); any other file is loaded as an array and packed.
  const int threads = thread_count();
  early_load image2(p.filename2, false, threads > 1, 96, true);
  early_load image1(p.filename1, false, false, 96, true);
  packed_image P1, P2;
  c_array<int> I1_arr, I2_arr;
  auto load = [](early_load* image, packed_image* P, c_array<int>* arr, int* w, int* h) {
    c_array<std::uint32_t> colours;
    if (image->take_packed(&colours, w, h)) {
      P->rgb.adopt(colours.release(), elems(*w, *h));
      return true;
    }
    int* raw = nullptr;
    if (image->load(&raw, w, h) != 0) return false;
    arr->reset(raw);
    return true;
  };
  int width = 0, height = 0;
  if (!load(&image1, &P1, &I1_arr, &width, &height)) return 1;
  const int width1 = width, height1 = height;
  // Both images, the four maps and the scratch arrays of the disparity search (gray levels,
  // gradients and three cost slices) take about 96 bytes a pixel.
  if (!run_fits_memory(width1, height1, 96)) return 1;
  if (!load(&image2, &P2, &I2_arr, &width, &height)) return 1;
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
  // The gradients of a packed image; an image array is packed, then released.
  auto finish = [&](packed_image* P, c_array<int>* arr) {
    if (!*arr) {
      pack_gradients(width, height, P);
      return true;
    }
    if (!pack_rgb_image(width, height, arr->get(), P)) return false;
    arr->reset();
    return true;
  };
  bool packed = false;
  if (threads > 1) {
    auto second = std::async(std::launch::async, [&] { return finish(&P2, &I2_arr); });
    packed = finish(&P1, &I1_arr);
    packed = second.get() && packed;
  } else {
    packed = finish(&P1, &I1_arr) && finish(&P2, &I2_arr);
  }
  if (!packed) {
    // A sample does not fit a byte: both images as arrays, for the plain paths.
    for (auto [P, arr] : {std::pair{&P1, &I1_arr}, std::pair{&P2, &I2_arr}}) {
      if (!*arr) {
        arr->reset(static_cast<int*>(std::malloc(elems(width, height, 3) * sizeof(int))));
        if (!*arr) throw std::bad_alloc();
        unpack_colours(width, height, P->rgb.data(), arr->get());
      }
      *P = packed_image();
    }
  }
  // Samples that do not fit a byte keep the arrays as loaded, for the plain paths.
  auto search = [&](const packed_image& first, const packed_image& second, int* first_arr,
                    int* second_arr, int min_d, int max_d, int* disp_arr,
                    progress_meter* progress) {
    if (packed) {
      compute_disparity_map_packed(best_search_kernel(), width, height, first, second, min_d,
                                   max_d, p.radius, p.alpha, p.max_cost_color,
                                   p.max_cost_gradient, disp_arr, threads, progress);
    } else {
      compute_disparity_map_fast(width, height, first_arr, second_arr, min_d, max_d, p.radius,
                                 p.alpha, p.max_cost_color, p.max_cost_gradient, disp_arr,
                                 threads, progress);
    }
  };
  auto smooth = [&](const packed_image& image, int* image_arr, int* disp_arr, int* occ_arr,
                    int min_d, int max_d, progress_meter* progress) {
    if (packed) {
      smooth_weighted_median_packed_fast(width, height, image.rgb.data(), disp_arr, occ_arr, min_d,
                                         max_d, p.radius_smooth, p.sigma_space, p.sigma_color,
                                         threads, progress);
    } else {
      smooth_occlusion_weighted_median_fast(width, height, image_arr, disp_arr, occ_arr, min_d,
                                            max_d, p.radius_smooth, p.sigma_space, p.sigma_color,
                                            threads, progress);
    }
  };

  const long long range = static_cast<long long>(max_d1) - min_d1 + 1;
  huge_page_array<int> disp1_arr(n, true), disp2_arr(n, true), occ1_arr, occ2_arr;
  // The maps as written: disparities scaled to 0..255 over their own search range (with --pfm
  // also raw), occlusion maps unscaled.
  // A PNG map goes as the bytes it holds.
  auto disparity_output = [&](const std::string& name, const huge_page_array<int>& disp_arr,
                              int min_d, int max_d) {
    map_output out{name, {}, {}};
    if (format_of_filename(name.c_str()) == image_format::png) {
      out.bytes.resize(n);
      normalize_image_fast(disp_arr.data(), out.bytes.data(), n, min_d, max_d);
    } else {
      out.levels.resize(n);
      normalize_image_fast(disp_arr.data(), out.levels.data(), n, min_d, max_d);
    }
    if (options.pfm) out.raw.assign(disp_arr.data(), disp_arr.data() + n);
    return out;
  };
  auto occlusion_output = [&](const std::string& name, const huge_page_array<int>& occ_arr) {
    map_output out{name, {}, {}};
    if (format_of_filename(name.c_str()) == image_format::png) {
      out.bytes.resize(n);
      for (std::size_t k = 0; k < n; ++k) out.bytes[k] = static_cast<unsigned char>(occ_arr[k]);
    } else {
      out.levels.assign(occ_arr.data(), occ_arr.data() + n);
    }
    return out;
  };

  // In an overlapped run both maps are searched at once from the first stage on, a worker each
  // (more with more threads), and a worker done with its map joins the other map's search for
  // what is left: two workers on one map each keep a best of their own, which costs more work
  // than two maps side by side. The other workers are awaited before anything they use goes.
  std::optional<disparity_search> search1, search2;
  std::vector<std::future<void>> other_workers;
  const std::vector<stage_step> stages = {
      {"Getting the disparity map for image 1", "disparity search, image 1", range,
       [&](progress_meter* progress) {
         if (search1) {
           search1->work();
           search1->finish(threads);
         } else {
           search(P1, P2, I1_arr.get(), I2_arr.get(), min_d1, max_d1, disp1_arr.data(), progress);
         }
       },
       [&] { return disparity_output(p.filename_disp1, disp1_arr, min_d1, max_d1); },
       [&](progress_meter* progress) {
         if (!packed) return;
         try {
           search1.emplace(best_search_kernel(), width, height, P1, P2, min_d1, max_d1, p.radius,
                           p.alpha, p.max_cost_color, p.max_cost_gradient, disp1_arr.data(),
                           progress);
         } catch (...) {
           search1.reset();
         }
       }},
      {"Getting the disparity map for image 2", "disparity search, image 2", range,
       [&](progress_meter* progress) {
         if (search2) {
           search2->work();
           for (std::future<void>& worker : other_workers) worker.get();
           search2->finish(threads);
         } else {
           search(P2, P1, I2_arr.get(), I1_arr.get(), min_d2, max_d2, disp2_arr.data(), progress);
         }
         // The gradients served the searches alone.
         search1.reset();
         search2.reset();
         P1.grad = huge_page_array<std::int16_t>();
         P2.grad = huge_page_array<std::int16_t>();
       },
       [&] { return disparity_output(p.filename_disp2, disp2_arr, min_d2, max_d2); },
       [&](progress_meter* progress) {
         if (!search1) return;
         try {
           search2.emplace(best_search_kernel(), width, height, P2, P1, min_d2, max_d2, p.radius,
                           p.alpha, p.max_cost_color, p.max_cost_gradient, disp2_arr.data(),
                           progress);
           // The stage thread is map 1's first worker; the first other one starts on map 2,
           // and the rest alternate.
           for (int t = 1; t < std::min(threads, 2 * kMaxSearchWorkers); ++t) {
             disparity_search* first = t % 2 == 1 ? &*search2 : &*search1;
             disparity_search* then = t % 2 == 1 ? &*search1 : &*search2;
             other_workers.push_back(std::async(std::launch::async, [first, then] {
               first->work();
               then->work();
             }));
           }
         } catch (...) {
           // Searched at its turn instead, unless a worker has started on it.
           if (other_workers.empty()) search2.reset();
         }
       }},
      {"Detecting occlusions in depth map for image 1", nullptr, 0,
       [&](progress_meter*) {
         occ1_arr.reset(n, true);
         detect_occlusion(width, height, disp1_arr.data(), disp2_arr.data(), min_d1, max_d1,
                          p.disp_tol, occ1_arr.data());
       },
       [&] { return occlusion_output(p.filename_occ1, occ1_arr); }},
      {"Detecting occlusions in image 2", nullptr, 0,
       [&](progress_meter*) {
         occ2_arr.reset(n, true);
         detect_occlusion(width, height, disp2_arr.data(), disp1_arr.data(), min_d2, max_d2,
                          p.disp_tol, occ2_arr.data());
       },
       [&] { return occlusion_output(p.filename_occ2, occ2_arr); }},
      {"Filling occlusions in image 1", nullptr, 0,
       [&](progress_meter*) {
         fill_occlusion_fast(width, height, disp1_arr.data(), occ1_arr.data(), min_d1, false);
       },
       [&] { return disparity_output(p.filename_disp1, disp1_arr, min_d1, max_d1); }},
      {"Filling occlusions in image 2", nullptr, 0,
       [&](progress_meter*) {
         fill_occlusion_fast(width, height, disp2_arr.data(), occ2_arr.data(), max_d2, true);
       },
       [&] { return disparity_output(p.filename_disp2, disp2_arr, min_d2, max_d2); }},
      {"Smoothing occlusions in image 1", "smoothing, image 1", height,
       [&](progress_meter* progress) {
         smooth(P1, I1_arr.get(), disp1_arr.data(), occ1_arr.data(), min_d1, max_d1, progress);
       },
       [&] { return disparity_output(p.filename_disp1, disp1_arr, min_d1, max_d1); }},
      {"Smoothing occlusions in image 2", "smoothing, image 2", height,
       [&](progress_meter* progress) {
         smooth(P2, I2_arr.get(), disp2_arr.data(), occ2_arr.data(), min_d2, max_d2, progress);
       },
       [&] { return disparity_output(p.filename_disp2, disp2_arr, min_d2, max_d2); }},
  };
  // One thread: every stage computes and writes in turn. More: the maps are encoded and
  // written while the following stages compute.
  return threads > 1 ? run_stages_overlapped(stages, width, height)
                     : run_stages_in_order(stages, width, height);
}

}  // namespace
int main(int argc, char** argv) {
  map_large_allocations();
  command_line options;
  const int status = parse_command_line(argc, argv, program, &options);
  if (status >= 0) return status;
  return run_reporting_failures([&] { return run(options); });
}
