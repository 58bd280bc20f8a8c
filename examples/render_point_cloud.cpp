// render_point_cloud: draws a coloured point cloud, a binary little-endian PLY file of float x,
// y, z and uchar red, green, blue as write_point_cloud_into_ply writes it, as a picture seen in
// perspective from a point orbiting the cloud.
//
//   render_point_cloud [--yaw DEG] [--pitch DEG] [--distance D] [--size WxH] [--splat N]
//                      <cloud.ply> <picture.png>
//
// The points are in the left camera's frame (x right, y down, z forward). The viewpoint looks at
// the middle of the cloud from --distance away (in the cloud's units; default: the diagonal of
// the box around the cloud), turned --yaw degrees to the right of the camera's own direction
// (default 30) and --pitch degrees above it (default 20); --yaw 0 --pitch 0 is the camera's own
// view. The picture (--size, default 640x480) is framed to hold the cloud; every point is an
// N x N splat (--splat, default 2), the nearest point winning each pixel, on black. The
// picture's format follows its extension, as for the programs' images.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "main/image_io.h"
#include "util/c_array.h"
#include "util/file_closer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct options {
  double yaw = 30, pitch = 20;
  double distance = 0;  // 0: the box diagonal
  int width = 640, height = 480;
  int splat = 2;
  std::string cloud, picture;
};

struct point {
  float x, y, z;
  std::uint8_t rgb[3];
};

[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

// A whole header line of the PLY file, without its newline.
std::string header_line(std::FILE* file, const std::string& name) {
  std::string line;
  for (int c; (c = std::fgetc(file)) != '\n';) {
    if (c == EOF || line.size() > 200) refuse(name + ": not a PLY file of the expected layout");
    line += static_cast<char>(c);
  }
  return line;
}

float float_le(const unsigned char* bytes) {
  std::uint32_t bits = 0;
  for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(bytes[k]) << (8 * k);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The points of a PLY file with exactly the layout write_point_cloud_into_ply writes; points
// whose coordinates are not finite are left out.
std::vector<point> read_cloud(const std::string& name) {
  unique_file file(std::fopen(name.c_str(), "rb"));
  if (!file) refuse("cannot open " + name);
  const char* const expected[] = {"ply",
                                  "format binary_little_endian 1.0",
                                  nullptr,
                                  "property float x",
                                  "property float y",
                                  "property float z",
                                  "property uchar red",
                                  "property uchar green",
                                  "property uchar blue",
                                  "end_header"};
  unsigned long long count = 0;
  for (const char* want : expected) {
    const std::string line = header_line(file.get(), name);
    if (want == nullptr) {
      char rest = 0;
      if (std::sscanf(line.c_str(), "element vertex %llu%c", &count, &rest) != 1) {
        refuse(name + ": expected \"element vertex N\", found \"" + line + "\"");
      }
    } else if (line != want) {
      refuse(name + ": expected \"" + want + "\", found \"" + line + "\"");
    }
  }
  std::vector<point> points;
  unsigned char bytes[15];
  for (unsigned long long k = 0; k < count; ++k) {
    if (std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) {
      refuse(name + ": the file ends before its " + std::to_string(count) + " points");
    }
    const point p{float_le(bytes),
                  float_le(bytes + 4),
                  float_le(bytes + 8),
                  {bytes[12], bytes[13], bytes[14]}};
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) points.push_back(p);
  }
  return points;
}

// The values at the 1st and 99th percentiles: the extent of a cloud without its few strays.
std::pair<double, double> robust_range(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t last = values.size() - 1;
  const auto low = static_cast<std::size_t>(std::floor(0.01 * static_cast<double>(last)));
  const auto high = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(last)));
  return {values[low], values[high]};
}

double number(const char* text, const char* option) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value)) {
    refuse(std::string(option) + ": not a number: " + text);
  }
  return value;
}

options parse(int argc, char** argv) {
  options o;
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg.rfind("--", 0) != 0) {
      files.push_back(arg);
      continue;
    }
    if (k + 1 >= argc) refuse(arg + " needs a value");
    const char* value = argv[++k];
    if (arg == "--yaw") {
      o.yaw = number(value, "--yaw");
    } else if (arg == "--pitch") {
      o.pitch = number(value, "--pitch");
    } else if (arg == "--distance") {
      o.distance = number(value, "--distance");
      if (o.distance <= 0) refuse("--distance must be above 0");
    } else if (arg == "--size") {
      char x = 0, rest = 0;
      if (std::sscanf(value, "%d%c%d%c", &o.width, &x, &o.height, &rest) != 3 || x != 'x' ||
          o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384) {
        refuse(std::string("--size: expected WxH, 1 to 16384 each, got ") + value);
      }
    } else if (arg == "--splat") {
      const double splat = number(value, "--splat");
      if (splat != 1 && splat != 2 && splat != 3) refuse("--splat must be 1, 2 or 3");
      o.splat = static_cast<int>(splat);
    } else {
      refuse("unknown option " + arg);
    }
  }
  if (files.size() != 2) {
    refuse(
        "usage: render_point_cloud [--yaw DEG] [--pitch DEG] [--distance D] [--size WxH] "
        "[--splat N] <cloud.ply> <picture.png>");
  }
  o.cloud = files[0];
  o.picture = files[1];
  return o;
}

// The picture, 3 ints a pixel (main/image_io.h's RGB layout), black where no point falls.
std::vector<int> render(const std::vector<point>& points, const options& o) {
  std::vector<int> picture(elems(o.width, o.height, 3), 0);
  if (points.empty()) return picture;

  // The middle of the cloud's box, and the box's diagonal.
  std::vector<double> xs, ys, zs;
  for (const point& p : points) {
    xs.push_back(p.x);
    ys.push_back(p.y);
    zs.push_back(p.z);
  }
  const auto [x0, x1] = robust_range(xs);
  const auto [y0, y1] = robust_range(ys);
  const auto [z0, z1] = robust_range(zs);
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, cz = (z0 + z1) / 2;
  const double diagonal =
      std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0) + (z1 - z0) * (z1 - z0));
  const double distance = o.distance > 0 ? o.distance : std::max(diagonal, 1e-6);

  // The viewpoint's axes in the camera's frame: right, down and forward, the forward axis
  // turned by the yaw about the vertical and tilted down by the pitch.
  const double yaw = o.yaw * kPi / 180, pitch = o.pitch * kPi / 180;
  const double right[3] = {std::cos(yaw), 0, std::sin(yaw)};
  const double level[3] = {-std::sin(yaw), 0, std::cos(yaw)};  // forward before the tilt
  const double down[3] = {-std::sin(pitch) * level[0], std::cos(pitch),
                          -std::sin(pitch) * level[2]};
  const double forward[3] = {std::cos(pitch) * level[0], std::sin(pitch),
                             std::cos(pitch) * level[2]};

  // Each point's position in the view (u, v on a plane at distance 1) and its depth there.
  struct projected {
    double u, v, depth;
  };
  std::vector<projected> view(points.size());
  std::vector<double> us, vs;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double q[3] = {points[k].x - cx, points[k].y - cy, points[k].z - cz};
    const double a = right[0] * q[0] + right[1] * q[1] + right[2] * q[2];
    const double b = down[0] * q[0] + down[1] * q[1] + down[2] * q[2];
    const double depth = forward[0] * q[0] + forward[1] * q[1] + forward[2] * q[2] + distance;
    view[k] = {a / depth, b / depth, depth};
    if (depth > 0) {
      us.push_back(view[k].u);
      vs.push_back(view[k].v);
    }
  }
  if (us.empty()) return picture;

  // Frame the cloud: its robust extent in the view fills the picture less a margin.
  const auto [u0, u1] = robust_range(us);
  const auto [v0, v1] = robust_range(vs);
  const double margin = 0.04;
  const double fit_u = u1 > u0 ? o.width * (1 - 2 * margin) / (u1 - u0) : 0;
  const double fit_v = v1 > v0 ? o.height * (1 - 2 * margin) / (v1 - v0) : 0;
  double scale = fit_u > 0 && fit_v > 0 ? std::min(fit_u, fit_v) : std::max(fit_u, fit_v);
  if (scale <= 0) scale = 1;
  const double um = (u0 + u1) / 2, vm = (v0 + v1) / 2;

  std::vector<double> nearest(elems(o.width, o.height), std::numeric_limits<double>::infinity());
  const int before = (o.splat - 1) / 2;  // a splat's pixels left of and above its centre
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (view[k].depth <= 0) continue;
    const double column = std::floor(o.width / 2.0 + scale * (view[k].u - um));
    const double row = std::floor(o.height / 2.0 + scale * (view[k].v - vm));
    if (column < -o.splat || column > o.width + o.splat || row < -o.splat ||
        row > o.height + o.splat) {
      continue;
    }
    for (int i = static_cast<int>(row) - before; i < static_cast<int>(row) - before + o.splat;
         ++i) {
      for (int j = static_cast<int>(column) - before;
           j < static_cast<int>(column) - before + o.splat; ++j) {
        if (i < 0 || i >= o.height || j < 0 || j >= o.width) continue;
        const std::size_t pixel = static_cast<std::size_t>(i) * o.width + j;
        if (view[k].depth >= nearest[pixel]) continue;
        nearest[pixel] = view[k].depth;
        for (int c = 0; c < 3; ++c) picture[3 * pixel + c] = points[k].rgb[c];
      }
    }
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const options o = parse(argc, argv);
    const std::vector<point> points = read_cloud(o.cloud);
    std::vector<int> picture = render(points, o);
    std::string name = o.picture;
    if (write_rgb_image(name.data(), picture.data(), o.width, o.height) != 0) return 1;
    std::printf("%zu points drawn into %s (%dx%d)\n", points.size(), o.picture.c_str(), o.width,
                o.height);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "render_point_cloud: %s\n", e.what());
    return 1;
  }
}
