// The library's calibration, depth, point cloud and disparity range calls
// (include/stereo_toolkit/stereo.h) against the functions they wrap, and their refusals.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algorithms/disparity_range.h"
#include "depth/depth.h"
#include "gtest/gtest.h"
#include "stereo_toolkit/stereo.h"

namespace {

// Comparing bit patterns lets a NaN equal the same NaN and tells 0 from -0, neither of which == on
// floats does. memcpy reads the bits without breaking the aliasing rules.
std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Binary mode keeps each newline as one byte on every platform. The unnamed stream is destroyed at
// the end of its statement, so the file is flushed and closed before the path is returned. Tests
// share the folder, so each needs its own file name.
std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Throws the call's stereo::error (not a file_error) and returns its message.
template <typename Call>
std::string error_of(Call call) {
  // Handlers are tried in order, so file_error stands first and gets its prefix. One string
  // comparison then checks both the type and the message. An exception of another type passes
  // through and fails the test.
  try {
    call();
  } catch (const stereo::file_error& e) {
    return std::string("file_error: ") + e.what();
  } catch (const stereo::error& e) {
    return e.what();
  }
  // Reached when nothing was thrown; the comparison then fails with a readable text instead of an
  // empty one.
  return "no error";
}

// Numbers chosen for hand calculation: focal times baseline is 40 and doffs is 1.5, so the depth
// at disparity d is 40 / (d + 1.5).
stereo::calibration hand_calibration() {
  stereo::calibration c;
  c.focal = 80;
  c.cx = 2.5;
  c.cy = 1;
  c.baseline = 0.5;
  c.doffs = 1.5;
  return c;
}

::calibration internal(const stereo::calibration& c) {
  ::calibration out;
  // ndisp, width and height are not carried over; the wrapped functions get the map's size as
  // separate arguments.
  out.focal = c.focal;
  out.cx = c.cx;
  out.cy = c.cy;
  out.baseline = c.baseline;
  out.doffs = c.doffs;
  return out;
}

TEST(ApiReadCalibration, ReadsFieldsAndRefusesByName) {
  // doffs=50 is the difference of the two principal points, 198 - 148. Keys that are not checked
  // below, such as isint and vmin, stand in the text to show that they do not stop the reading.
  const std::string good = write_file(
      "api_calib.txt",
      "cam0=[935 0 148; 0 935 138; 0 0 1]\ncam1=[935 0 198; 0 935 138; 0 0 1]\ndoffs=50\n"
      "baseline=160\nwidth=347\nheight=277\nndisp=64\nisint=0\nvmin=16\nvmax=58\ndyavg=0\n"
      "dymax=0\n");
  const stereo::calibration c = stereo::read_calibration(good);
  EXPECT_EQ(c.focal, 935);
  EXPECT_EQ(c.cx, 148);
  EXPECT_EQ(c.cy, 138);
  EXPECT_EQ(c.doffs, 50);
  EXPECT_EQ(c.baseline, 160);
  EXPECT_EQ(c.ndisp, 64);
  EXPECT_EQ(c.width, 347);
  EXPECT_EQ(c.height, 277);

  // cam0 and doffs are well formed, so the message has to single out baseline. It is a plain
  // stereo::error, whereas the missing file below must give a file_error.
  const std::string broken = write_file("api_broken_calib.txt",
                                        "cam0=[1 0 0; 0 1 0; 0 0 1]\n"
                                        "baseline=x\ndoffs=0\n");
  EXPECT_EQ(error_of([&] { stereo::read_calibration(broken); }),
            broken + ": malformed baseline=x: expected a number above 0");
  const std::string missing = testing::TempDir() + "api_no_calib.txt";
  EXPECT_EQ(error_of([&] { stereo::read_calibration(missing); }),
            "file_error: cannot read calibration file " + missing + ": No such file or directory");
}

TEST(ApiDepth, MatchesDepthOfDisparityForFloatAndIntMaps) {
  const stereo::calibration c = hand_calibration();
  stereo::float_map f;
  f.width = 3;
  f.height = 2;
  // The values cover an ordinary disparity, one equal to -doffs, a fraction, NaN, one below
  // -doffs, and zero, which still has a finite depth because doffs is positive.
  f.data = {4.0f, -1.5f, 2.25f, std::numeric_limits<float>::quiet_NaN(), -3.0f, 0.0f};
  const stereo::float_map z = stereo::depth(f, c);
  ASSERT_EQ(z.width, 3);
  ASSERT_EQ(z.height, 2);
  std::vector<float> want(6);
  depth_of_disparity(3, 2, f.data.data(), internal(c), want.data());
  for (int p = 0; p < 6; ++p) EXPECT_EQ(Bits(z.data[p]), Bits(want[p])) << p;
  // 80 * 0.5 = 40 over 4 + 1.5 = 5.5. The quotient is taken in double and rounded once to float,
  // so exact equality is expected. This ties the result to the formula, not just to the wrapped
  // function.
  EXPECT_EQ(z.data[0], static_cast<float>(40.0 / 5.5));
  // -1.5 + 1.5 is 0, and a zero denominator must give infinity.
  EXPECT_TRUE(std::isinf(z.data[1]));

  stereo::disparity_map m;
  m.width = 2;
  m.height = 1;
  // 7 + 1.5 gives the 8.5 below. -2 + 1.5 is -0.5, which must come out as infinity and not as a
  // negative depth.
  m.data = {7, -2};
  const stereo::float_map zi = stereo::depth(m, c);
  EXPECT_EQ(Bits(zi.data[0]), Bits(static_cast<float>(40.0 / 8.5)));
  EXPECT_TRUE(std::isinf(zi.data[1]));
}

TEST(ApiDepth, RefusesBadCalibrationsAndMaps) {
  stereo::float_map f;
  f.width = 2;
  f.height = 1;
  f.data = {1, 2};
  // Each case spoils one field of a good calibration, so the message can only be about that field.
  stereo::calibration no_focal = hand_calibration();
  no_focal.focal = 0;
  EXPECT_EQ(error_of([&] { stereo::depth(f, no_focal); }),
            "focal length must be a finite number above 0 (got 0)");
  stereo::calibration no_baseline = hand_calibration();
  no_baseline.baseline = -1;
  EXPECT_EQ(error_of([&] { stereo::depth(f, no_baseline); }),
            "baseline must be a finite number above 0 (got -1)");
  // The size still says 2 x 1 while one value is gone, so the count has to be checked before the
  // data is read.
  stereo::float_map short_map = f;
  short_map.data.pop_back();
  EXPECT_EQ(error_of([&] { stereo::depth(short_map, hand_calibration()); }),
            "disparity: a 2 x 1 map holds 2 values, not 1");
}

TEST(ApiPoints, MatchesPointCloudOfDisparityAndWritesPly) {
  const stereo::calibration c = hand_calibration();
  stereo::float_map f;
  f.width = 3;
  f.height = 2;
  // Pixel 1 has a zero denominator and pixel 3 an infinite disparity, so neither gives a point and
  // four remain. The occlusion map below is 0 at pixel 2, which leaves three.
  f.data = {4.0f, -1.5f, 2.25f, std::numeric_limits<float>::infinity(), 10.0f, 0.5f};
  stereo::rgb_image image;
  image.width = 3;
  image.height = 2;
  // The samples run from 3 to 173, so they fit a byte, and all 18 differ, so a swapped channel or
  // pixel would show.
  for (int k = 0; k < 18; ++k) image.data.push_back(static_cast<std::uint8_t>(10 * k + 3));
  stereo::gray_image occ;
  occ.width = 3;
  occ.height = 2;
  occ.data = {255, 255, 0, 255, 255, 255};
  std::vector<std::uint32_t> packed(6);
  for (int p = 0; p < 6; ++p) {
    // Red goes into the low byte: pixel 0 has 3, 13 and 23, which pack to 0x170D03.
    packed[p] = image.data[3 * p] | image.data[3 * p + 1] << 8 | image.data[3 * p + 2] << 16;
  }
  const std::vector<int> occ_int(occ.data.begin(), occ.data.end());
  struct Case {
    const char* name;
    bool with_occlusion;
    std::size_t points;
  };
  for (const Case& k : {Case{"every pixel", false, 4}, Case{"consistent pixels", true, 3}}) {
    SCOPED_TRACE(k.name);
    const stereo::point_cloud cloud =
        k.with_occlusion ? stereo::points(f, image, c, occ) : stereo::points(f, image, c);
    ::point_cloud want;
    point_cloud_of_disparity(3, 2, f.data.data(), packed.data(),
                             k.with_occlusion ? occ_int.data() : nullptr, internal(c), &want);
    // The point count worked out by hand is checked first, so the two clouds cannot pass by being
    // wrong in the same way about which pixels to keep.
    ASSERT_EQ(cloud.xyz.size(), 3 * k.points);
    ASSERT_EQ(cloud.xyz.size(), want.xyz.size());
    for (std::size_t v = 0; v < want.xyz.size(); ++v) {
      EXPECT_EQ(Bits(cloud.xyz[v]), Bits(want.xyz[v])) << v;
    }
    EXPECT_EQ(cloud.rgb, want.rgb);

    // The file holds the header and 15 bytes a point.
    const std::string path = testing::TempDir() + "api_points.ply";
    stereo::write_ply(path, cloud);
    std::ifstream in(path, std::ios::binary);
    // The parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                               std::to_string(k.points) +
                               "\nproperty float x\nproperty float y\nproperty float z\n"
                               "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                               "end_header\n";
    // Three floats and three colour bytes make 15, so four points add 60 bytes to the header.
    ASSERT_EQ(bytes.size(), header.size() + 15 * k.points);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    float first_z;
    // Skips x and y, 4 bytes each, to reach z of the first point. The bytes are copied as they
    // lie, so this expects a little-endian machine, like the file format.
    std::memcpy(&first_z, bytes.data() + header.size() + 8, 4);
    EXPECT_EQ(Bits(first_z), Bits(want.xyz[2]));
  }

  // A map of whole disparities gives the points of its values as floats.
  stereo::disparity_map whole;
  whole.width = 3;
  whole.height = 2;
  // -1 still gives a point, since -1 + 1.5 is above 0, but -9 does not.
  whole.data = {4, -1, 2, 0, 10, -9};
  stereo::float_map as_floats;
  as_floats.width = 3;
  as_floats.height = 2;
  as_floats.data.assign(whole.data.begin(), whole.data.end());
  const stereo::point_cloud from_whole = stereo::points(whole, image, c, occ);
  const stereo::point_cloud from_floats = stereo::points(as_floats, image, c, occ);
  EXPECT_EQ(from_whole.xyz, from_floats.xyz);
  EXPECT_EQ(from_whole.rgb, from_floats.rgb);
  EXPECT_EQ(stereo::points(whole, image, c).xyz.size(), 3u * 5u);  // all but d = -9

  // The data shrinks along with the width, to 2 * 2 * 3 = 12 samples, so the image is consistent
  // in itself and only the mismatch with the map is left to refuse.
  stereo::rgb_image small = image;
  small.width = 2;
  small.data.resize(12);
  EXPECT_EQ(error_of([&] { stereo::points(f, small, c); }),
            "the image is 2 x 2 but the disparity map is 3 x 2; they must have the same size");
  stereo::point_cloud odd;
  odd.xyz = {1, 2, 3};
  EXPECT_EQ(error_of([&] { stereo::write_ply(testing::TempDir() + "odd.ply", odd); }),
            "a point cloud holds 3 coordinates and 3 colour samples a point; got 3 coordinates "
            "and 0 colour samples");
  // An empty cloud has matching counts of 0 and 0, so the missing folder is what fails.
  const std::string bad = testing::TempDir() + "no_such_dir/p.ply";
  EXPECT_EQ(error_of([&] { stereo::write_ply(bad, stereo::point_cloud{}); }),
            "file_error: cannot write PLY file " + bad + ": No such file or directory");
}

// A pair whose left image is the right one seen `shift` columns further: random blocks of 2 .. 32
// pixels, the larger ones stronger as in a photograph.
void shifted_images(int width, int height, int shift, stereo::rgb_image* left,
                    stereo::rgb_image* right) {
  // The margin on both sides keeps shifted reads inside the texture for shifts of up to 64 either
  // way. At width 256 the texture has 384 columns: shift -23 starts at column 41 and shift 17 ends
  // at column 336.
  const int spare = 64, wide = width + 2 * spare;
  // The fixed seed gives the same texture on every run, as the standard defines the generator's
  // sequence.
  std::mt19937 rng(9);
  std::vector<int> texture(3 * static_cast<std::size_t>(wide) * height, 0);
  for (int block = 2; block <= 32; block *= 2) {
    // The extra column covers a partial block at the edge: 390 columns in blocks of 32 would reach
    // index 12 and need 13.
    const int columns = wide / block + 1;
    std::vector<int> values(3 * static_cast<std::size_t>(columns) * (height / block + 1));
    // Each layer adds at most 3 * block, so the five layers sum to at most 3 * 62 = 186 and the
    // cast to a byte below loses nothing.
    for (int& v : values) v = static_cast<int>(rng() % (3 * block + 1));
    for (int i = 0; i < height; ++i)
      for (int j = 0; j < wide; ++j)
        for (int c = 0; c < 3; ++c)
          texture[3 * (static_cast<std::size_t>(i) * wide + j) + c] +=
              values[3 * (static_cast<std::size_t>(i / block) * columns + j / block) + c];
  }
  for (stereo::rgb_image* image : {left, right}) {
    image->width = width;
    image->height = height;
    image->data.resize(3 * static_cast<std::size_t>(width) * height);
  }
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j)
      for (int c = 0; c < 3; ++c) {
        const std::size_t k = 3 * (static_cast<std::size_t>(i) * width + j) + c;
        left->data[k] = static_cast<std::uint8_t>(
            texture[3 * (static_cast<std::size_t>(i) * wide + j + spare) + c]);
        // Column j here equals column j + shift of the left image, so the true disparity is shift,
        // negative values included.
        right->data[k] = static_cast<std::uint8_t>(
            texture[3 * (static_cast<std::size_t>(i) * wide + j + spare + shift) + c]);
      }
}

TEST(ApiEstimateDisparityRange, FindsShiftsOfEitherSignAndRefusesBlankPairs) {
  for (int shift : {17, -23}) {
    SCOPED_TRACE(shift);
    stereo::rgb_image left, right;
    shifted_images(256, 96, shift, &left, &right);
    for (int threads : {0, 1, 2}) {
      const stereo::disparity_range r = stereo::estimate_disparity_range(left, right, threads);
      EXPECT_LE(r.min_disparity, shift);
      EXPECT_GE(r.max_disparity, shift);
      // Bounds the width, as a huge range would satisfy the two checks above: at most 41
      // disparities for shift 17 and 50 for -23.
      EXPECT_LE(r.max_disparity - r.min_disparity + 1, 1.5 * std::abs(shift) + 16);
    }
  }
  stereo::rgb_image blank;
  blank.width = 64;
  blank.height = 32;
  blank.data.assign(3 * 64 * 32, 200);
  EXPECT_EQ(error_of([&] { stereo::estimate_disparity_range(blank, blank); }), kNoTextureRefusal);
  stereo::rgb_image narrow = blank;
  narrow.width = 32;
  narrow.data.resize(3 * 32 * 32);
  // Both images are blank too, so this also fixes the order of the checks: the size mismatch is
  // reported before the lack of texture. The same holds for the thread count below.
  EXPECT_EQ(error_of([&] { stereo::estimate_disparity_range(blank, narrow); }),
            "image 1 (left) is 64 x 32 but image 2 (right) is 32 x 32; both images must have "
            "the same size");
  EXPECT_EQ(error_of([&] { stereo::estimate_disparity_range(blank, blank, -1); }),
            "threads must be 0 or more (got -1)");
}

}  // namespace
