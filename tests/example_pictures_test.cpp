// The example pictures' programs, render_point_cloud and depth_picture, run on small clouds and
// depth maps made here.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "depth/depth.h"
#include "gtest/gtest.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "tests/program_runner.h"
#include "util/c_array.h"

namespace {

// Each test writes its input files into a scratch directory, runs a program there and judges it by
// what it leaves behind: the exit status, the error text or the picture. Where a run should
// succeed, read_picture loads out.png into a picture, whose samples lie row by row, three to a
// pixel, and the test compares chosen pixels exactly. Where it should be refused, the output file
// must not exist. The cases of a test share one directory, so a later case finds what an earlier
// one wrote.
struct picture {
  int width = 0, height = 0;
  std::vector<int> rgb;
  std::vector<int> at(int row, int column) const {
    // No bounds check, so callers assert the size first. Row 15, column 20 of a picture 41 wide
    // starts at 3 * (15 * 41 + 20) = 1905.
    const std::size_t k = 3 * (static_cast<std::size_t>(row) * width + column);
    return {rgb[k], rgb[k + 1], rgb[k + 2]};
  }
  int lit() const {
    int count = 0;
    // The sum is taken before the comparison, so a pixel adds 1 if it is not black, however bright
    // it is.
    for (std::size_t k = 0; k < rgb.size(); k += 3) count += rgb[k] + rgb[k + 1] + rgb[k + 2] > 0;
    return count;
  }
};

picture read_picture(const std::string& path) {
  picture p;
  int* raw = nullptr;
  std::string name = path;
  // An ASSERT would not compile in a function that returns a value, so a failed load is recorded
  // and the function goes on.
  EXPECT_EQ(load_rgb_image(name.data(), &raw, &p.width, &p.height), 0);
  const c_array<int> owner(raw);
  if (raw != nullptr) p.rgb.assign(raw, raw + elems(p.width, p.height, 3));
  return p;
}

const std::vector<int> kBlack = {0, 0, 0}, kRed = {255, 0, 0}, kGreen = {0, 255, 0},
                       kBlue = {0, 0, 255}, kWhite = {255, 255, 255}, kYellow = {255, 255, 0};

// Red in front of white on the camera's axis, green to the left and blue to the right of the
// middle between them: the box -100 .. 100 x 0 x 1000 .. 1500 around its middle (0, 0, 1250).
point_cloud four_points() {
  point_cloud cloud;
  // Both lists hold three values a point in the same order: red, white, green, blue.
  cloud.xyz = {0, 0, 1000, 0, 0, 1500, -100, 0, 1250, 100, 0, 1250};
  cloud.rgb = {255, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255};
  return cloud;
}

TEST(RenderPointCloud, ViewpointsSplatsAndTheNearestPoint) {
  const std::string dir = make_scratch_dir();
  write_point_cloud_into_ply((dir + "cloud.ply").c_str(), four_points());
  struct pixel {
    int row, column;
    std::vector<int> rgb;
  };
  struct Case {
    const char* name;
    std::string options;
    // The number of pixels that are not black, or -1 to ask only for some. Seen along the axis,
    // red and white share a pixel, so 3 are lit; from above all 4 points show. With 2 x 2 splats
    // the 3 visible points light 12, and blue, at column 39, just fits into the last column, 40.
    int width, height, lit;
    std::vector<pixel> pixels;
  };
  // With a 41 x 31 picture the cloud's extent across fills 92 % of the width (the margins are
  // 4 %), from column 1 to 39. From above (pitch 90) its depth runs down the picture and fills
  // the height instead.
  const Case cases[] = {
      {"the camera's own view: red hides white",
       "--yaw 0 --pitch 0 --size 41x31 --splat 1",
       41, 31, 3,
       {{15, 20, kRed}, {15, 1, kGreen}, {15, 39, kBlue}, {0, 0, kBlack}, {30, 40, kBlack}}},
      {"a 2 x 2 splat a point, right and below its pixel",
       "--yaw 0 --pitch 0 --size 41x31",
       41, 31, 12,
       {{15, 20, kRed}, {16, 21, kRed}, {16, 2, kGreen}, {16, 40, kBlue}, {14, 20, kBlack}}},
      {"from behind: white hides red, left and right swap",
       "--yaw 180 --pitch 0 --size 41x31 --splat 1",
       41, 31, 3,
       {{15, 20, kWhite}, {15, 1, kBlue}, {15, 39, kGreen}}},
      {"from above: the near point at the bottom",
       "--yaw 0 --pitch 90 --size 41x31 --splat 1",
       41, 31, 4,
       {{29, 20, kRed}, {1, 20, kWhite}, {15, 14, kGreen}, {15, 26, kBlue}}},
      {"a far viewpoint changes the perspective, not the framing",
       "--yaw 0 --pitch 0 --distance 100000 --size 41x31 --splat 1",
       41, 31, 3,
       {{15, 20, kRed}, {15, 1, kGreen}, {15, 39, kBlue}}},
      {"the default size and view", "", 640, 480, -1, {{0, 0, kBlack}, {479, 639, kBlack}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const program_result r =
        run_in(dir, RENDER_POINT_CLOUD_PATH, "", c.options + " cloud.ply out.png");
    // Ends the test on failure; otherwise the out.png of the case before could be taken for this
    // one's.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const picture p = read_picture(dir + "out.png");
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    if (c.lit >= 0) {
      EXPECT_EQ(p.lit(), c.lit);
    } else {
      EXPECT_GT(p.lit(), 0);
    }
    for (const pixel& px : c.pixels) {
      EXPECT_EQ(p.at(px.row, px.column), px.rgb) << "row " << px.row << ", column " << px.column;
    }
  }
}

TEST(RenderPointCloud, RefusesWhatItCannotRead) {
  const std::string dir = make_scratch_dir();
  write_text(dir + "text.ply", "ply\nformat ascii 1.0\nelement vertex 1\n");
  // A readable cloud, so that the cases with a bad option can fail on the option alone.
  write_point_cloud_into_ply((dir + "cloud.ply").c_str(), four_points());
  struct Case {
    const char* arguments;
    const char* message;
  };
  // 0x10 has the form WxH, with a width of 0, which is below the least allowed.
  const Case cases[] = {
      {"text.ply out.png",
       "render_point_cloud: text.ply: expected \"format binary_little_endian 1.0\", found "
       "\"format ascii 1.0\"\n"},
      {"missing.ply out.png", "render_point_cloud: cannot open missing.ply\n"},
      {"--size 0x10 cloud.ply out.png",
       "render_point_cloud: --size: expected WxH, 1 to 16384 each, got 0x10\n"},
      {"--yaw left cloud.ply out.png", "render_point_cloud: --yaw: not a number: left\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const program_result r = run_in(dir, RENDER_POINT_CLOUD_PATH, "", c.arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    // No case here may write out.png, so one left by an earlier case fails the later ones too.
    EXPECT_FALSE(file_exists(dir + "out.png"));
  }
}

TEST(DepthPicture, NearRedFarBlueUnknownBlack) {
  const std::string dir = make_scratch_dir();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Row 0: 1, 1.5, 3; row 1: inf, NaN, 2.
  const std::vector<float> depths = {1, 1.5f, 3, inf, nan, 2};
  write_float_arr_into_pfm((dir + "depth.pfm").c_str(), depths.data(), 3, 2);
  struct Case {
    const char* name;
    std::string options;
    // Colours run evenly with depth: over 1 .. 3, depth 1.5 is a quarter of the way (yellow) and 2
    // is half (green). Over 1.5 .. 2, depth 1 takes the near end's red and 3 the far end's blue.
    std::vector<std::vector<int>> want;  // row 0, then row 1
  };
  const Case cases[] = {
      {"the known depths' own range, 1 .. 3", "",
       {kRed, kYellow, kBlue, kBlack, kBlack, kGreen}},
      {"a given range", "--range 1 3", {kRed, kYellow, kBlue, kBlack, kBlack, kGreen}},
      {"depths outside the range take its ends' colours", "--range 1.5 2",
       {kRed, kRed, kBlue, kBlack, kBlack, kBlue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const program_result r = run_in(dir, DEPTH_PICTURE_PATH, "", c.options + " depth.pfm out.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const picture p = read_picture(dir + "out.png");
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 2);
    // Pixel 5 is row 5 / 3 = 1, column 5 % 3 = 2.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(p.at(k / 3, k % 3), c.want[k]) << "pixel " << k;
  }
  // A range the wrong way round is refused. The output has a name of its own because out.png
  // already exists from the cases above.
  const program_result refused = run_in(dir, DEPTH_PICTURE_PATH, "", "--range 3 1 depth.pfm x.png");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(file_exists(dir + "x.png"));
}

}  // namespace
