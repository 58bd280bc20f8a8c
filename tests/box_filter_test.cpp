// Tests of the box filter and the cost aggregation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/algorithms.h"

namespace {

// Copies the bytes of a double into an integer so that EXPECT_EQ compares exact representations: a
// result one rounding step off fails, and 0.0 differs from -0.0. memcpy does this without the
// undefined behaviour of reading through a cast pointer.
std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A 5 x 4 image of small integers: every window sum is exact, so a window mean is one division.
const std::vector<double> kGrid = {3, 1, 4, 1, 5,  //
                                   9, 2, 6, 5, 3,  //
                                   5, 8, 9, 7, 9,  //
                                   3, 2, 3, 8, 4};

const std::vector<double> kInexact = {0.1, 0.3, 0.8, 0.9, 0.7, 0.9, 0.4, 0.9, 0.8};
// Row by row, like the input. Index 3 averages 0.1, 0.3, 0.9, 0.7, 0.4 and 0.9: on paper 3.3 / 6 =
// 0.55, but the running sums end one step lower. Tidying the literal to 0.55 would break the
// bitwise comparison.
const std::vector<double> kInexactMeans = {0.5,
                                           0.6166666666666667,
                                           0.675,
                                           0.5499999999999999,
                                           0.6444444444444445,
                                           0.7333333333333334,
                                           0.725,
                                           0.7666666666666667,
                                           0.8250000000000002};
// Radius 0 over 0.1 0.2 0.3: differences of the running sums, not the inputs.
const std::vector<double> kInexactRow = {0.1, (0.1 + 0.2) - 0.1, ((0.1 + 0.2) + 0.3) - (0.1 + 0.2)};

TEST(BoxFilter, MatchesHandComputedWindows) {
  struct Case {
    const char* name;
    int w, h, radius;
    // Both hold w * h values, row by row. The check loop takes its length from in and indexes want
    // unchecked, so a shorter want would be read out of bounds.
    std::vector<double> in, want;
  };
  // Windows are clipped at the border and divided by the pixels that remain: for the row 3 6 9
  // with radius 1, the ends give (3 + 6) / 2 = 4.5 and (6 + 9) / 2 = 7.5.
  const Case cases[] = {
      {"radius 0 is identity", 2, 2, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"window covers image", 2, 2, 5, {1, 2, 3, 4}, {2.5, 2.5, 2.5, 2.5}},
      {"radius covers 3 x 2", 3, 2, 2, {1, 2, 3, 4, 5, 7}, std::vector<double>(6, 11.0 / 3)},
      {"one row, radius 1", 3, 1, 1, {3, 6, 9}, {4.5, 6, 7.5}},
      {"one column, radius 1", 1, 3, 1, {3, 6, 9}, {4.5, 6, 7.5}},
      {"constant input", 3, 3, 1, std::vector<double>(9, 0.5), std::vector<double>(9, 0.5)},
      // Corner: 2 x 2 block; edge: 2 x 3 or 3 x 2 block; interior: 3 x 3 block.
      {"radius 1 on 5 x 4", 5, 4, 1, kGrid, {15.0 / 4, 25.0 / 6, 19.0 / 6, 24.0 / 6, 14.0 / 4,  //
                                             28.0 / 6, 47.0 / 9, 43.0 / 9, 49.0 / 9, 30.0 / 6,  //
                                             29.0 / 6, 47.0 / 9, 50.0 / 9, 54.0 / 9, 36.0 / 6,  //
                                             18.0 / 4, 30.0 / 6, 37.0 / 6, 40.0 / 6, 28.0 / 4}},
      // Inexact values: the row pass before the column pass, the running sums and the order
      // of the corner terms decide the last bits.
      {"order of the sums", 3, 3, 1, kInexact, kInexactMeans},
      {"radius 0 keeps the table's rounding", 3, 1, 0, {0.1, 0.2, 0.3}, kInexactRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No expected mean is negative, so a pixel left unwritten keeps -1 and fails.
    std::vector<double> in = c.in, out(in.size(), -1.0);
    box_filter(c.w, c.h, in.data(), c.radius, out.data());
    for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(Bits(out[k]), Bits(c.want[k])) << k;
    // The filter must leave its input unchanged.
    EXPECT_EQ(in, c.in);
  }
}

TEST(BoxFilter, RadiusOneMatchesBruteForceWindowMeans) {
  std::vector<double> in = kGrid, out(in.size());
  const int w = 5, h = 4;
  box_filter(w, h, in.data(), 1, out.data());
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      double sum = 0;
      int count = 0;
      for (int u = i - 1; u <= i + 1; ++u) {
        for (int v = j - 1; v <= j + 1; ++v) {
          // Skipping before the read matters: v = -1 would otherwise index the end of the previous
          // row. At pixel 0,0 this leaves 3 + 1 + 9 + 2 = 15 over a count of 4.
          if (u < 0 || u >= h || v < 0 || v >= w) continue;
          sum += in[u * w + v];
          ++count;
        }
      }
      EXPECT_EQ(Bits(out[i * w + j]), Bits(sum / count)) << i << "," << j;
    }
  }
}

TEST(FilterCost, DividesByTheFullWindow) {
  struct Case {
    const char* name;
    int radius;
    // The full window area, (2 * radius + 1) squared, whatever part of it lies inside the image.
    double divisor;
  };
  const Case cases[] = {{"radius 0 divides by 1", 0, 1.0},
                        {"radius 1 divides by 9", 1, 9.0},
                        {"radius 2 divides by 25", 2, 25.0},
                        {"radius beyond the image still divides by 49", 3, 49.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> in = kGrid, boxed(in.size()), filtered(in.size(), -1.0);
    box_filter(5, 4, in.data(), c.radius, boxed.data());
    filter_cost(5, 4, in.data(), c.radius, filtered.data());
    for (size_t k = 0; k < in.size(); ++k) {
      // The expected value is the clipped mean divided again, as two separately rounded steps; for
      // radius 1 the corner is 15 / 4 / 9.
      EXPECT_EQ(Bits(filtered[k]), Bits(boxed[k] / c.divisor)) << k;
    }
  }
  // A constant 9 with radius 1 gives exactly 1 everywhere, corners included.
  std::vector<double> nines(20, 9.0), out(20);
  // A corner sums to 36 over 4 pixels, mean 9, then 9 / 9 = 1. Dividing the clipped sum by 9 alone
  // would give 4 there.
  filter_cost(5, 4, nines.data(), 1, out.data());
  for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(Bits(out[k]), Bits(1.0)) << k;
}

}  // namespace
