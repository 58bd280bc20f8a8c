// The smoother's run composed of the plain functions alone: the reference image and the 8-bit
// map loaded, every pixel smoothed over 0..255 by the plain weighted median, the map written.
// The straightforward run whose time and peak memory quirel is measured against; prints the
// wall time of the smoothing pass itself on standard output ("smoothing <seconds>").
//
//   plain_smooth_run <image> <disparity map> <radius> <sigma_space> <sigma_color> <output map>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "algorithms/algorithms.h"
#include "main/image_io.h"
#include "util/c_array.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: plain_smooth_run image map radius sigma_space sigma_color output\n");
    return 2;
  }
  try {
    int* raw = nullptr;
    int w = 0, h = 0, mw = 0, mh = 0;
    if (load_rgb_image(argv[1], &raw, &w, &h) != 0) return 1;
    c_array<int> image(raw);
    if (load_image(argv[2], &raw, &mw, &mh) != 0) return 1;
    c_array<int> disp(raw);
    if (mw != w || mh != h) {
      std::fprintf(stderr, "plain_smooth_run: %s is %d x %d but %s is %d x %d\n", argv[1], w, h,
                   argv[2], mw, mh);
      return 1;
    }
    const int radius = std::atoi(argv[3]);
    const double sigma_space = std::atof(argv[4]), sigma_color = std::atof(argv[5]);
    const auto start = std::chrono::steady_clock::now();
    smooth_disparity_weighted_median(w, h, image.get(), disp.get(), 0, 255, radius, sigma_space,
                                     sigma_color);
    const double pass =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (write_image(argv[6], disp.get(), w, h) != 0) return 1;
    std::printf("smoothing %.4f\n", pass);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plain_smooth_run: %s\n", e.what());
    return 1;
  }
}
