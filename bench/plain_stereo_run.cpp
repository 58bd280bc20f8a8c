// The matcher's run composed of the plain functions alone, one after another, each map
// normalised and written after its stage as the program does: the straightforward run whose
// time and peak memory the fast program is measured against.
//
//   plain_stereo_run <left image> <right image> <min_d> <max_d> <output folder>
//
// Radius 9, alpha 0.9, truncations 7 and 2, tolerance 0, smoothing radius 9, sigmas 9 and 25.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "main/image_io.h"
#include "util/c_array.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: plain_stereo_run left right min_d max_d output_folder\n");
    return 2;
  }
  int w = 0, h = 0;
  int* raw = nullptr;
  if (load_rgb_image(argv[1], &raw, &w, &h) != 0) return 1;
  c_array<int> I1(raw);
  if (load_rgb_image(argv[2], &raw, &w, &h) != 0) return 1;
  c_array<int> I2(raw);
  const int min1 = std::atoi(argv[3]), max1 = std::atoi(argv[4]);
  const int min2 = -max1, max2 = -min1;
  const std::string dir = argv[5];
  const std::size_t n = elems(w, h);
  std::vector<int> d1(n), d2(n), o1(n), o2(n), levels(n);
  auto write = [&](const char* name, int* arr) {
    std::string path = dir + "/" + name;
    return write_image(path.data(), arr, w, h) == 0;
  };
  auto disparity = [&](const char* name, std::vector<int>& d, int lo, int hi) {
    normalize_image(d.data(), levels.data(), w * h, lo, hi);
    return write(name, levels.data());
  };
  compute_disparity_map(w, h, I1.get(), I2.get(), min1, max1, 9, 0.9, 7, 2, d1.data());
  if (!disparity("disp1.png", d1, min1, max1)) return 1;
  compute_disparity_map(w, h, I2.get(), I1.get(), min2, max2, 9, 0.9, 7, 2, d2.data());
  if (!disparity("disp2.png", d2, min2, max2)) return 1;
  detect_occlusion(w, h, d1.data(), d2.data(), min1, max1, 0, o1.data());
  if (!write("occ1.png", o1.data())) return 1;
  detect_occlusion(w, h, d2.data(), d1.data(), min2, max2, 0, o2.data());
  if (!write("occ2.png", o2.data())) return 1;
  fill_occlusion_left_right(w, h, d1.data(), o1.data(), min1, max1);
  if (!disparity("disp1.png", d1, min1, max1)) return 1;
  fill_occlusion_right_left(w, h, d2.data(), o2.data(), min2, max2);
  if (!disparity("disp2.png", d2, min2, max2)) return 1;
  smooth_occlusion_weighted_median(w, h, I1.get(), d1.data(), o1.data(), min1, max1, 9, 9, 25);
  if (!disparity("disp1.png", d1, min1, max1)) return 1;
  smooth_occlusion_weighted_median(w, h, I2.get(), d2.data(), o2.data(), min2, max2, 9, 9, 25);
  return disparity("disp2.png", d2, min2, max2) ? 0 : 1;
}
