// The estimate of a pair's disparity range from its images, and the reduced copies it searches.
#include "algorithms/disparity_range.h"
#include "util/thread_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A pair of width x height whose rows from row `split` on have disparity d_low and the rows
// above d_high: image 1's pixel (i, j) is image 2's pixel (i, j - d). The texture is made of
// random blocks of 2, 4, ... 32 pixels, the larger ones stronger as in a photograph, so that the
// reduced copies keep most of it.
struct pair {
  int width, height;
  std::vector<std::uint32_t> rgb1, rgb2;
};

pair shifted_pair(int width, int height, int d_high, int d_low, int split, unsigned seed) {
  const int spare = 128, texture_width = width + 2 * spare;
  std::mt19937 rng(seed);
  std::vector<int> texture(static_cast<std::size_t>(texture_width) * height * 3, 0);
  for (int block = 2; block <= 32; block *= 2) {
    const int columns = texture_width / block + 1, rows = height / block + 1;
    std::vector<int> values(static_cast<std::size_t>(columns) * rows * 3);
    for (int& v : values) v = static_cast<int>(rng() % (3 * block + 1));
    for (int i = 0; i < height; ++i)
      for (int j = 0; j < texture_width; ++j)
        for (int c = 0; c < 3; ++c)
          texture[(static_cast<std::size_t>(i) * texture_width + j) * 3 + c] +=
              values[(static_cast<std::size_t>(i / block) * columns + j / block) * 3 + c];
  }
  auto color = [&](int i, int j) {
    const int* t = &texture[(static_cast<std::size_t>(i) * texture_width + j) * 3];
    return static_cast<std::uint32_t>(t[0]) | static_cast<std::uint32_t>(t[1]) << 8 |
           static_cast<std::uint32_t>(t[2]) << 16;
  };
  pair p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height),
         std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int i = 0; i < height; ++i) {
    const int d = i < split ? d_high : d_low;
    for (int j = 0; j < width; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * width + j;
      p.rgb1[k] = color(i, j + spare);
      p.rgb2[k] = color(i, j + spare + d);
    }
  }
  return p;
}

TEST(EstimateDisparityRange, CoversKnownShiftsNarrowly) {
  struct Case {
    const char* name;
    int width, height, d_high, d_low;
  };
  const Case cases[] = {
      {"small image, positive shift", 96, 40, 6, 6},
      {"small image, negative shift", 96, 40, -9, -9},
      {"small image, zero shift", 96, 40, 0, 0},
      {"reduced copies, positive shift", 320, 160, 24, 24},
      {"reduced copies, negative shift", 320, 160, -31, -31},
      {"reduced copies, two depths", 320, 160, 8, 40},
      {"reduced copies, both signs", 320, 160, -20, 12},
      {"three levels of copies", 1280, 320, 60, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pair p = shifted_pair(c.width, c.height, c.d_high, c.d_low, c.height / 2, 11);
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      int lo = 12345, hi = -12345;
      thread_pool pool(threads);
      ASSERT_EQ(estimate_disparity_range(c.width, c.height, p.rgb1.data(), p.rgb2.data(), pool,
                                         &lo, &hi),
                "");
      EXPECT_LE(lo, std::min(c.d_high, c.d_low));
      EXPECT_GE(hi, std::max(c.d_high, c.d_low));
      // At most 1.5 times the largest disparity (or the span of both signs) + 16 wide.
      const int lowest = std::min(c.d_high, c.d_low), highest = std::max(c.d_high, c.d_low);
      const int extent = std::max({std::abs(lowest), std::abs(highest), highest - lowest});
      EXPECT_LE(hi - lo + 1, 1.5 * extent + 16) << lo << " .. " << hi;
    }
  }
}

TEST(EstimateDisparityRange, SwappedPairGivesTheNegatedRange) {
  const pair p = shifted_pair(320, 160, 8, 40, 80, 5);
  int lo = 0, hi = 0, swapped_lo = 0, swapped_hi = 0;
  thread_pool pool(2);
  ASSERT_EQ(estimate_disparity_range(320, 160, p.rgb1.data(), p.rgb2.data(), pool, &lo, &hi), "");
  ASSERT_EQ(
      estimate_disparity_range(320, 160, p.rgb2.data(), p.rgb1.data(), pool, &swapped_lo,
                               &swapped_hi),
      "");
  EXPECT_LE(lo, 8);
  EXPECT_GE(hi, 40);
  EXPECT_LE(swapped_lo, -40);
  EXPECT_GE(swapped_hi, -8);
  // The same range negated, up to a pixel of the finest copy either way.
  EXPECT_NEAR(swapped_lo, -hi, 4);
  EXPECT_NEAR(swapped_hi, -lo, 4);
}

TEST(EstimateDisparityRange, RefusesPairsWithoutTexture) {
  thread_pool pool(2);
  struct Case {
    const char* name;
    int width, height;
    std::vector<std::uint32_t> rgb1, rgb2;
  };
  std::vector<Case> cases;
  cases.push_back({"one colour", 200, 100, std::vector<std::uint32_t>(20000, 0x405060),
                   std::vector<std::uint32_t>(20000, 0x405060)});
  cases.push_back({"black and white", 200, 100, std::vector<std::uint32_t>(20000, 0),
                   std::vector<std::uint32_t>(20000, 0xffffff)});
  // Horizontal stripes: every row one colour, nothing to match along a row.
  std::vector<std::uint32_t> stripes(20000);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 200; ++j) stripes[i * 200 + j] = (i % 7) * 0x202020;
  cases.push_back({"horizontal stripes", 200, 100, stripes, stripes});
  // A faint ramp: neighbours differ by one level at most.
  std::vector<std::uint32_t> ramp(20000);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 200; ++j) ramp[i * 200 + j] = static_cast<std::uint32_t>(j / 2) * 0x010101;
  cases.push_back({"faint ramp", 200, 100, ramp, ramp});
  // A textured image 1 against a blank image 2.
  const pair textured = shifted_pair(200, 100, 5, 5, 50, 3);
  cases.push_back(
      {"blank image 2", 200, 100, textured.rgb1, std::vector<std::uint32_t>(20000, 0x808080)});
  cases.push_back({"tiny blank pair", 2, 1, {7, 7}, {7, 7}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int lo = 77, hi = 88;
    EXPECT_EQ(
        estimate_disparity_range(c.width, c.height, c.rgb1.data(), c.rgb2.data(), pool, &lo, &hi),
        kNoTextureRefusal);
    EXPECT_EQ(lo, 77);  // left alone
    EXPECT_EQ(hi, 88);
  }
}

TEST(ShrinkPackedColors, AveragesBlocksRounded) {
  // 5 x 3 pixels, factor 2: a 2 x 1 copy; column 4 and row 2 are left out.
  const std::vector<std::uint32_t> in = {0x000001, 0x000002, 0x0a0000, 0x0b0000, 0xffffff,  //
                                         0x000003, 0x000003, 0x000a00, 0xff0000, 0xffffff,  //
                                         0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff};
  std::vector<std::uint32_t> out(2, 0xdeadbeef);
  shrink_packed_colors(5, 3, in.data(), 2, out.data());
  // Red (1 + 2 + 3 + 3 + 2) / 4 = 2; the second block's blue (10 + 11 + 0 + 255 + 2) / 4 = 69,
  // its green (0 + 0 + 10 + 0 + 2) / 4 = 3.
  EXPECT_EQ(out[0], 0x000002u);
  EXPECT_EQ(out[1], 0x450300u);
  std::vector<std::uint32_t> same(in.size());
  shrink_packed_colors(5, 3, in.data(), 1, same.data());
  EXPECT_EQ(same, in);
}

}  // namespace
