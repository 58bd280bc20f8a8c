// depth_picture: draws a depth map, a float32 PFM file as the library's depth() gives it, in
// colour: near red, through yellow, green and cyan, to far blue; unknown depths (infinity, NaN)
// black.
//
//   depth_picture [--range NEAR FAR] <depth.pfm> <picture.png>
//
// Depths from NEAR to FAR span the colours, nearer ones are red, farther ones blue. Without
// --range, NEAR and FAR are the map's 1st and 99th percentiles of known depths, so that a few
// strays do not wash out the rest. The picture's format follows its extension.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/image_io.h"
#include "pfm/pfm.h"
#include "util/c_array.h"

namespace {

// Red, yellow, green, cyan, blue at t = 0, 1/4, 1/2, 3/4, 1; linear in between.
void color_of(double t, int* rgb) {
  static const int stops[5][3] = {
      {255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}};
  const double s = std::clamp(t, 0.0, 1.0) * 4;
  const int k = std::min(static_cast<int>(s), 3);
  const double f = s - k;
  for (int c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(std::lround(stops[k][c] + f * (stops[k + 1][c] - stops[k][c])));
  }
}

double number(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value)) {
    throw std::runtime_error(std::string("--range: not a number: ") + text);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> files;
    bool given_range = false;
    double near = 0, far = 0;
    for (int k = 1; k < argc; ++k) {
      const std::string arg = argv[k];
      if (arg == "--range" && k + 2 < argc) {
        near = number(argv[k + 1]);
        far = number(argv[k + 2]);
        given_range = true;
        k += 2;
      } else if (arg.rfind("--", 0) == 0) {
        throw std::runtime_error("unknown option " + arg);
      } else {
        files.push_back(arg);
      }
    }
    if (files.size() != 2 || (given_range && !(near < far))) {
      throw std::runtime_error(
          "usage: depth_picture [--range NEAR FAR] <depth.pfm> <picture.png> (NEAR < FAR)");
    }

    int width = 0, height = 0;
    float* raw = nullptr;
    read_pfm_into_float_arr(files[0].c_str(), &width, &height, &raw);
    const c_array<float> depth(raw);
    const std::size_t n = elems(width, height);

    if (!given_range) {
      std::vector<float> known;
      for (std::size_t k = 0; k < n; ++k) {
        if (std::isfinite(depth[k])) known.push_back(depth[k]);
      }
      if (!known.empty()) {
        std::sort(known.begin(), known.end());
        const std::size_t last = known.size() - 1;
        near = known[static_cast<std::size_t>(std::floor(0.01 * static_cast<double>(last)))];
        far = known[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(last)))];
      }
    }

    std::vector<int> picture(elems(width, height, 3), 0);
    for (std::size_t k = 0; k < n; ++k) {
      if (!std::isfinite(depth[k])) continue;
      const double t = far > near ? (depth[k] - near) / (far - near) : 0.0;
      color_of(t, &picture[3 * k]);
    }
    std::string name = files[1];
    if (write_rgb_image(name.data(), picture.data(), width, height) != 0) return 1;
    std::printf("depths %g .. %g drawn into %s (%dx%d)\n", near, far, files[1].c_str(), width,
                height);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "depth_picture: %s\n", e.what());
    return 1;
  }
}
