// A program linked against the static library libstereo_toolkit.a that has functions of its own
// named and typed as the toolkit's internal ones: it links, its calls reach its own functions,
// and the library's calls reach the library's. Nothing of the toolkit but the archive and its
// header is linked; the internal headers only give the exact declarations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "main/image_io.h"
#include "stereo_toolkit/stereo.h"

namespace {
// How many times the library has called into this program's functions: never.
int calls_from_library = 0;
// Set while this program itself calls its own functions.
bool own_call = false;

void note_call() {
  if (!own_call) ++calls_from_library;
}
}  // namespace

// This program's own functions, each doing something else than the toolkit's.
void box_filter(int width, int height, double* in_arr, int, double* out_arr) {
  note_call();
  for (int k = 0; k < width * height; ++k) out_arr[k] = -in_arr[k];
}

void compute_cost(int width, int height, int*, int*, double*, double*, int, double, double, double,
                  double* cost_arr) {
  note_call();
  for (int k = 0; k < width * height; ++k) cost_arr[k] = -1;
}

void normalize_image(int*, int* out_arr, int count, int, int) {
  note_call();
  for (int k = 0; k < count; ++k) out_arr[k] = -1;
}

int load_image(char*, int**, int*, int*) {
  note_call();
  return 42;
}

int load_rgb_image(char*, int**, int*, int*) {
  note_call();
  return 43;
}

int write_image(char*, int*, int, int) {
  note_call();
  return 44;
}

void error_handler(const char* name) {
  note_call();
  std::fprintf(stderr, "the program's own error_handler, called with %s\n", name);
  std::abort();
}

namespace {

TEST(StaticLibraryConsumer, OwnFunctionsOfTheToolkitsNamesStayApart) {
  // The program's calls reach its own functions.
  own_call = true;
  std::vector<double> in{1, 2, 3, 4}, out(4);
  box_filter(2, 2, in.data(), 1, out.data());
  EXPECT_EQ(out, (std::vector<double>{-1, -2, -3, -4}));
  char name[] = "left.png";
  int* raw = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(load_image(name, &raw, &w, &h), 42);
  EXPECT_EQ(load_rgb_image(name, &raw, &w, &h), 43);
  EXPECT_EQ(write_image(name, nullptr, 0, 0), 44);
  own_call = false;

  // The library's calls reach the library's: a textured pair whose right image is the left one
  // three columns further gives disparity 3 away from the borders.
  const int width = 24, height = 12, shift = 3;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(0, 255);
  std::vector<std::uint8_t> scene(3 * static_cast<std::size_t>(width + shift) * height);
  for (std::uint8_t& v : scene) v = static_cast<std::uint8_t>(sample(rng));
  stereo::rgb_image left{width, height, {}}, right{width, height, {}};
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      for (int c = 0; c < 3; ++c) {
        left.data.push_back(scene[3 * (static_cast<std::size_t>(i) * (width + shift) + j) + c]);
        right.data.push_back(
            scene[3 * (static_cast<std::size_t>(i) * (width + shift) + j + shift) + c]);
      }
    }
  }
  stereo::match_params params;
  params.min_disparity = 0;
  params.max_disparity = 5;
  params.radius = 1;
  params.radius_smooth = 1;
  params.threads = 2;
  const stereo::match_result r = stereo::match(left, right, params);
  ASSERT_EQ(r.left_disparity.data.size(), static_cast<std::size_t>(width * height));
  for (int i = 2; i < height - 2; ++i) {
    for (int j = shift + 2; j < width - 2; ++j) {
      EXPECT_EQ(r.left_disparity.data[i * width + j], shift) << i << ", " << j;
    }
  }
  const stereo::gray_image levels = stereo::normalize(r.left_disparity, 0, 5);
  EXPECT_EQ(levels.data[6 * width + 12], 3 * 255 / 5);

  // A constant map stays constant; its levels are those of the programs.
  stereo::smooth_params smoothing;
  smoothing.radius = 1;
  const stereo::disparity_map smoothed =
      stereo::smooth(left, {width, height, std::vector<int>(width * height, 9)}, smoothing);
  EXPECT_EQ(smoothed.data, std::vector<int>(width * height, 9));

  const stereo::rgb_image example = stereo::load_rgb(std::string(EXAMPLES_DIR) + "/left.png");
  EXPECT_EQ(example.width, 384);
  EXPECT_EQ(example.height, 288);
  EXPECT_THROW(stereo::load_rgb(std::string(EXAMPLES_DIR) + "/missing.png"), stereo::file_error);

  EXPECT_EQ(calls_from_library, 0);
}

}  // namespace
