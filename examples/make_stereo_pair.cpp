// make_stereo_pair: draws a synthetic rectified stereo pair of textured planes at several
// depths, with the ground-truth disparity of the left image.
//
//   make_stereo_pair <width> <height> <max_disparity> <out_dir>
//
// writes <out_dir>/left.png, <out_dir>/right.png and <out_dir>/truth.png (gray level =
// disparity of the left image, so max_disparity must be at most 255).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "main/image_io.h"
#include "util/c_array.h"

namespace {

std::uint32_t hash3(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// Value noise with bilinear interpolation on a grid of the given cell size, 0..1.
double noise(double x, double y, int cell, std::uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  const auto x0 = static_cast<std::int64_t>(fx < 0 ? fx - 1 : fx);
  const auto y0 = static_cast<std::int64_t>(fy < 0 ? fy - 1 : fy);
  const double tx = fx - static_cast<double>(x0), ty = fy - static_cast<double>(y0);
  auto v = [&](std::int64_t a, std::int64_t b) {
    return (hash3(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), seed) & 0xffff) /
           65535.0;
  };
  const double top = v(x0, y0) * (1 - tx) + v(x0 + 1, y0) * tx;
  const double bottom = v(x0, y0 + 1) * (1 - tx) + v(x0 + 1, y0 + 1) * tx;
  return top * (1 - ty) + bottom * ty;
}

// A fronto-parallel plane: its footprint in the left image, its disparity and its texture.
struct layer {
  int disparity;
  double cx, cy, rx, ry;  // ellipse (round) or box (not round), in left-image pixels
  bool round;
  std::uint32_t seed;
  double base[3];

  bool covers(double x, double y) const {
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return round ? u * u + v * v <= 1.0 : (u >= -1 && u <= 1 && v >= -1 && v <= 1);
  }
  // Colour of the plane point seen at left-image column x, row y.
  void color(double x, double y, int* rgb) const {
    const double t = 0.5 * noise(x, y, 3, seed) + 0.3 * noise(x, y, 9, seed + 1) +
                     0.2 * noise(x, y, 27, seed + 2);
    for (int c = 0; c < 3; ++c) {
      const double value = base[c] * (0.35 + 1.3 * t) + 12.0 * (noise(x, y, 2, seed + 3 + c) - 0.5);
      rgb[c] = value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_stereo_pair <width> <height> <max_disparity> <out_dir>\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  const int max_d = std::atoi(argv[3]);
  const std::string dir = argv[4];
  if (width < 8 || height < 8 || width > 20000 || height > 20000 || max_d < 3 || max_d > 255) {
    std::fprintf(stderr, "make_stereo_pair: need 8 <= width, height <= 20000, 3 <= max <= 255\n");
    return 2;
  }
  const double w = width, h = height;
  // Back to front: the background, a box, a round plate and a small near box.
  const std::vector<layer> layers = {
      {max_d / 6, w / 2, h / 2, 4 * w, 4 * h, false, 11, {150, 120, 90}},
      {max_d / 2, 0.30 * w, 0.55 * h, 0.16 * w, 0.30 * h, false, 23, {70, 140, 200}},
      {(3 * max_d) / 4, 0.65 * w, 0.40 * h, 0.17 * w, 0.22 * h, true, 37, {210, 90, 80}},
      {max_d, 0.55 * w, 0.80 * h, 0.08 * w, 0.10 * h, false, 41, {90, 200, 100}},
  };
  std::vector<int> left(elems(width, height, 3)), right(elems(width, height, 3));
  std::vector<int> truth(elems(width, height));
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const std::size_t p = static_cast<std::size_t>(i) * width + j;
      // Left image: the front-most plane at column j.
      for (auto l = layers.rbegin(); l != layers.rend(); ++l) {
        if (l->covers(j, i)) {
          l->color(j, i, &left[3 * p]);
          truth[p] = l->disparity;
          break;
        }
      }
      // Right image: a plane point at left column x appears at column x - d.
      for (auto l = layers.rbegin(); l != layers.rend(); ++l) {
        const double x = j + l->disparity;
        if (l->covers(x, i)) {
          l->color(x, i, &right[3 * p]);
          break;
        }
      }
    }
  }
  try {
    std::string left_name = dir + "/left.png", right_name = dir + "/right.png";
    std::string truth_name = dir + "/truth.png";
    if (write_rgb_image(left_name.data(), left.data(), width, height) != 0 ||
        write_rgb_image(right_name.data(), right.data(), width, height) != 0 ||
        write_image(truth_name.data(), truth.data(), width, height) != 0) {
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
