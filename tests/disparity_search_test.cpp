// Tests of the winner-takes-all disparity search and the scaling of maps for output.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algorithms/algorithms.h"

namespace {

// An RGB image array of one colour.
std::vector<int> Uniform(int w, int h, int r, int g, int b) {
  std::vector<int> img(3 * w * h);
  for (int p = 0; p < w * h; ++p) {
    img[3 * p] = r;
    img[3 * p + 1] = g;
    img[3 * p + 2] = b;
  }
  return img;
}

// Column j has colour (37 j mod 256, 255 - 53 j mod 256, 91 j mod 256) in every row: no two
// columns of a small image share a colour.
std::vector<int> Stripes(int w, int h, int shift) {
  std::vector<int> img(3 * w * h);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const int x = j - shift + 100;
      const int p = i * w + j;
      img[3 * p] = (37 * x) % 256;
      img[3 * p + 1] = 255 - (53 * x) % 256;
      img[3 * p + 2] = (91 * x) % 256;
    }
  }
  return img;
}

TEST(ComputeDisparityMap, WinnerTakesAll) {
  const int w = 6, h = 2;
  struct Case {
    const char* name;
    std::vector<int> i1, i2;
    int min_d, max_d, radius;
    double alpha, max_col, max_grad;
    std::vector<int> want_row;  // the same in both rows
  };
  const std::vector<int> gray = Uniform(w, h, 90, 120, 30), black = Uniform(w, h, 0, 0, 0);
  const std::vector<int> s0 = Stripes(w, h, 0), s1 = Stripes(w, h, 1), s2 = Stripes(w, h, 2);
  const Case cases[] = {
      {"uniform pair gives min(j, 3)", gray, gray, 0, 3, 0, 0.5, 10, 2, {0, 1, 2, 3, 3, 3}},
      {"uniform pair, alpha 0", gray, gray, 0, 3, 0, 0.0, 10, 2, {0, 1, 2, 3, 3, 3}},
      {"uniform pair, alpha 1", gray, gray, 0, 3, 0, 1.0, 10, 2, {0, 1, 2, 3, 3, 3}},
      {"min_d = max_d", gray, gray, 2, 2, 1, 0.5, 10, 2, {2, 2, 2, 2, 2, 2}},
      {"empty range keeps min_d - 1", gray, gray, 3, 1, 0, 0.5, 10, 2, {2, 2, 2, 2, 2, 2}},
      // Zero truncations make every cost 0, the border cost included.
      {"equal costs everywhere give max_d", s0, s1, -2, 4, 1, 0.5, 0, 0, {4, 4, 4, 4, 4, 4}},
      {"NaN cost never wins", gray, gray, 0, 3, 0, NAN, 10, 2, {-1, -1, -1, -1, -1, -1}},
      // Colour cost 80 and border cost 1e3, both scaled by 1 - alpha = 1e35 + 1.
      {"costs above 1e32 never win", gray, black, 0, 1, 0, -1e35, 1e3, 0, {-1, -1, -1, -1, -1, -1}},
      // Image 1 is image 2 moved right by two columns. Column 0 has only d = 0 in range;
      // column 1 is closer in colour to image 2's column 0 (mean 60.3) than to its column 1
      // (mean 120.7).
      {"shifted stripes: image 1", s2, s0, 0, 4, 0, 0.0, 1e3, 1e3, {0, 1, 2, 2, 2, 2}},
      // The mirror image: column 5 has only d = 0 in range, column 4 is closer to column 5
      // (mean 121) than to column 4 (mean 156.7) of the other image.
      {"shifted stripes: image 2", s0, s2, -4, 0, 0, 0.0, 1e3, 1e3, {-2, -2, -2, -2, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> i1 = c.i1, i2 = c.i2, disp(w * h, 77);
    compute_disparity_map(w, h, i1.data(), i2.data(), c.min_d, c.max_d, c.radius, c.alpha,
                          c.max_col, c.max_grad, disp.data());
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) EXPECT_EQ(disp[i * w + j], c.want_row[j]) << i << "," << j;
    }
    EXPECT_EQ(i1, c.i1);
    EXPECT_EQ(i2, c.i2);
  }
}

TEST(ComputeDisparityMap, AggregationDecidesAgainstSinglePixels) {
  // Image 2 is image 1 moved by one column, except for one pixel of image 1 that matches
  // nothing: alone (radius 0) it picks another disparity, aggregated (radius 1) it follows
  // its neighbours.
  const int w = 7, h = 3;
  std::vector<int> i1 = Stripes(w, h, 1), i2 = Stripes(w, h, 0);
  const int odd = 3 * (1 * w + 3);
  i1[odd] = i2[3 * (1 * w + 3)];  // matches image 2 at d = 0
  i1[odd + 1] = i2[3 * (1 * w + 3) + 1];
  i1[odd + 2] = i2[3 * (1 * w + 3) + 2];
  std::vector<int> disp(w * h);
  compute_disparity_map(w, h, i1.data(), i2.data(), 0, 2, 0, 0.0, 1e3, 1e3, disp.data());
  EXPECT_EQ(disp[1 * w + 3], 0);
  compute_disparity_map(w, h, i1.data(), i2.data(), 0, 2, 1, 0.0, 1e3, 1e3, disp.data());
  EXPECT_EQ(disp[1 * w + 3], 1);
}

TEST(NormalizeImage, ScalesQuotientThenTruncates) {
  struct Case {
    const char* name;
    int minimum, maximum;
    std::vector<int> in, want;
  };
  const Case cases[] = {
      {"range 0..60", 0, 60, {0, 30, 60, -1, 1, 59}, {0, 127, 255, -4, 4, 250}},
      {"range -60..0", -60, 0, {-60, -30, 0}, {0, 127, 255}},
      {"values outside the range are not clamped", 0, 10, {20, -20}, {510, -510}},
      {"equal bounds write 0", 5, 5, {5, 4, 6, -100}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> in = c.in, out(in.size(), 1234);
    normalize_image(in.data(), out.data(), static_cast<int>(in.size()), c.minimum, c.maximum);
    EXPECT_EQ(out, c.want);
  }
  // A count of 0 or less writes nothing.
  std::vector<int> in = {10}, out = {1234};
  normalize_image(in.data(), out.data(), 0, 0, 60);
  normalize_image(in.data(), out.data(), -3, 0, 60);
  EXPECT_EQ(out[0], 1234);
}

}  // namespace
