// Tests of the grayscale conversion, the horizontal gradient and the matching-cost slice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/algorithms.h"

namespace {

// Feeds small hand-made images to the steps that build a matching cost: grayscale values,
// horizontal gradients, the two truncated difference terms and their blend over a whole slice.
// Floating-point results are compared through their bit patterns, so a rounding difference or a
// negative zero counts as a failure. The two term functions are first pinned against worked values
// and then reused to predict what compute_cost must store.
std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The weighted sum gets 0.5 added and is truncated, then clamped to 0..255. Pure red gives 255 x
// 0.212671 + 0.5 = 54.73, hence 54.
TEST(RgbToGrayscale, WeightedSumRoundedAndClamped) {
  struct Case {
    const char* name;
    int r, g, b, want;
  };
  const Case cases[] = {
      {"pure red", 255, 0, 0, 54},
      {"pure green", 0, 255, 0, 182},
      {"pure blue", 0, 0, 255, 18},
      {"white", 255, 255, 255, 255},
      {"black", 0, 0, 0, 0},
      {"mixed colour", 100, 150, 200, 143},
      {"above range clamps", 300, 300, 300, 255},
      {"below range clamps", -10, -10, -10, 0},
      // -0.212671 + 0.5 truncates toward zero.
      {"small negative truncates to 0", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pixel sits in the middle of a 3 x 2 image whose other pixels are black.
    std::vector<int> rgb(3 * 6, 0);
    // Index 4 is row 1, column 1 of an image 3 wide, and each pixel takes three values.
    rgb[3 * 4 + 0] = c.r;
    rgb[3 * 4 + 1] = c.g;
    rgb[3 * 4 + 2] = c.b;
    // Starting from -1 exposes a pixel that was never written.
    std::vector<int> gray(6, -1);
    rgb_to_grayscale(3, 2, rgb.data(), gray.data());
    for (int p = 0; p < 6; ++p) EXPECT_EQ(gray[p], p == 4 ? c.want : 0) << p;
  }
}

// Inner columns take half the difference of their two neighbours, while the first and last take
// the full difference to their one neighbour. For 10 20 40 80 that is 20 - 10 = 10, (40 - 10) / 2
// = 15, (80 - 20) / 2 = 30 and 80 - 40 = 40.
TEST(GradientX, BorderDifferencesAreNotHalved) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<int> gray;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"row 10 20 40 80", 4, 1, {10, 20, 40, 80}, {10, 15, 30, 40}},
      {"width 2 takes g1 - g0 twice", 2, 1, {5, 9}, {4, 4}},
      {"width 3", 3, 1, {1, 4, 9}, {3, 4, 5}},
      {"odd interior difference halves exactly", 3, 1, {0, 7, 1}, {7, 0.5, -6}},
      {"rows are independent", 3, 2, {0, 10, 20, 50, 40, 30}, {10, 10, 10, -10, -10, -10}},
      {"single column has gradient 0", 1, 2, {5, 200}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> gray = c.gray;
    std::vector<double> grad(gray.size(), 99.0);
    gradient_x(c.w, c.h, gray.data(), grad.data());
    for (size_t k = 0; k < grad.size(); ++k) EXPECT_EQ(Bits(grad[k]), Bits(c.want[k])) << k;
  }
}

// The three absolute channel differences are summed, divided by 3.0 and cut off at max_cost.
TEST(ComputeCostColor, TruncatedMeanAbsoluteDifference) {
  // One row of three pixels per image; pixel (0, j) is compared with pixel (0, j - d).
  std::vector<int> i1 = {30, 0, 0, 0, 50, 0, 9, 9, 9};
  std::vector<int> i2 = {0, 0, 0, 0, 20, 30, 12, 9, 6};
  struct Case {
    const char* name;
    int d, j;
    double max_cost, want;
  };
  // A negative d looks to the right: with d -2, column 0 holding (30, 0, 0) meets column 2 holding
  // (12, 9, 6), and (18 + 9 + 6) / 3 is 11.
  const Case cases[] = {
      {"(30, 0, 0) gives 10", 0, 0, 20.0, 10.0},
      {"(30, 0, 0) truncated", 0, 0, 7.5, 7.5},
      {"truncation equal to the mean", 0, 0, 10.0, 10.0},
      {"signs do not matter", 0, 1, 100.0, 20.0},
      {"inexact mean is a division by 3.0", 1, 1, 100.0, 50.0 / 3.0},
      {"partner column j - d", 2, 2, 100.0, 9.0},
      {"negative disparity", -2, 0, 100.0, 11.0},
      {"negative disparity, inexact mean", -1, 0, 100.0, 80.0 / 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = compute_cost_color(3, 1, i1.data(), i2.data(), c.d, c.max_cost, 0, c.j);
    EXPECT_EQ(Bits(got), Bits(c.want)) << got;
  }
}

// With d 1, column 2 holds 4 and its partner in column 1 holds 7, which gives 3. In the truncated
// case the difference of 100 is cut to 10.
TEST(ComputeCostGradient, TruncatedAbsoluteDifference) {
  std::vector<double> g1 = {1.5, -2.0, 4.0, 0.0, 0.0, 0.0};
  std::vector<double> g2 = {3.0, 7.0, -1.0, 0.0, 2.0, -100.0};
  struct Case {
    const char* name;
    int d, i, j;
    double max_cost, want;
  };
  const Case cases[] = {
      {"d 0", 0, 0, 0, 10.0, 1.5},
      {"partner to the left", 1, 0, 2, 10.0, 3.0},
      {"partner to the right", -2, 0, 0, 10.0, 2.5},
      {"truncated", 0, 1, 2, 10.0, 10.0},
      {"second row", 1, 1, 1, 10.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = compute_cost_gradient(3, 2, g1.data(), g2.data(), c.d, c.max_cost, c.i, c.j);
    EXPECT_EQ(Bits(got), Bits(c.want)) << got;
  }
}

// The term functions end the process when j - d leaves the row, so a caller must sort out border
// pixels first. The four calls ask for columns -1, 4, -1 and 4 of an image 4 wide.
TEST(ComputeCostTermsDeathTest, PartnerColumnOutsideImage) {
  std::vector<int> img(3 * 4, 0);
  std::vector<double> grad(4, 0.0);
  EXPECT_DEATH(compute_cost_color(4, 1, img.data(), img.data(), 1, 10.0, 0, 0),
               "FATAL ERROR in compute_cost_color");
  EXPECT_DEATH(compute_cost_color(4, 1, img.data(), img.data(), -1, 10.0, 0, 3),
               "FATAL ERROR in compute_cost_color");
  EXPECT_DEATH(compute_cost_gradient(4, 1, grad.data(), grad.data(), 4, 10.0, 0, 3),
               "FATAL ERROR in compute_cost_gradient");
  EXPECT_DEATH(compute_cost_gradient(4, 1, grad.data(), grad.data(), -2, 10.0, 0, 2),
               "FATAL ERROR in compute_cost_gradient");
}

// A 4 x 2 pair of arbitrary colours and gradients.
struct Pair {
  // Eight pixels of three interleaved values, row by row; the gradients below have one value per
  // pixel.
  std::vector<int> i1 = {10,  20,  30, 40, 50, 60, 70, 80, 90, 15, 25, 35,
                         200, 100, 0,  5,  6,  7,  8,  9,  10, 90, 60, 30};
  std::vector<int> i2 = {12,  20,  33, 44, 52, 60, 75, 80, 96, 15, 30, 35,
                         190, 110, 3,  5,  9,  7,  2,  9,  10, 99, 60, 36};
  std::vector<double> g1 = {1.0, 2.5, -3.0, 4.0, 0.5, -1.5, 2.0, 8.0};
  std::vector<double> g2 = {2.0, 0.0, 1.0, -4.0, 3.5, 1.5, 2.0, -2.0};
};

TEST(ComputeCost, SliceBlendsTermsAndBorderCost) {
  const int w = 4, h = 2;
  // Both limits lie above every difference the Pair data can produce, so no inner pixel is
  // truncated and inner costs can be told apart from the border cost.
  const double max_col = 300.0, max_grad = 50.0;
  struct Case {
    const char* name;
    int d;
    double alpha;
  };
  const Case cases[] = {
      {"d 0 has no border", 0, 0.3},
      {"d 2: first two columns border", 2, 0.3},
      {"d -1: last column border", -1, 0.3},
      {"d = width: all border", 4, 0.3},
      {"d = -width: all border", -4, 0.3},
      {"far beyond width", 100, 0.3},
      {"alpha 0: colour term only", 1, 0.0},
      {"alpha 1: gradient term only", 1, 1.0},
      {"alpha outside [0, 1] used as is", 1, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    std::vector<double> cost(w * h, -1.0);
    compute_cost(w, h, p.i1.data(), p.i2.data(), p.g1.data(), p.g2.data(), c.d, max_col, max_grad,
                 c.alpha, cost.data());
    // A border pixel costs as much as if both terms were truncated: at alpha 0.3 this is 300 x 0.7
    // + 50 x 0.3 = 225.
    const double border = (max_col * (1.0 - c.alpha)) + (max_grad * c.alpha);
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        SCOPED_TRACE(testing::Message() << "pixel " << i << "," << j);
        const double got = cost[i * w + j];
        // This test must come before the two term calls, which would abort for a partner outside
        // the row. With d 2 it catches columns 0 and 1.
        if (j - c.d < 0 || j - c.d > w - 1) {
          EXPECT_EQ(Bits(got), Bits(border));
          continue;
        }
        const double col = compute_cost_color(w, h, p.i1.data(), p.i2.data(), c.d, max_col, i, j);
        const double grad =
            compute_cost_gradient(w, h, p.g1.data(), p.g2.data(), c.d, max_grad, i, j);
        // The products and the weight are grouped in a fixed way because another grouping could
        // round differently and change the bits.
        EXPECT_EQ(Bits(got), Bits((grad * c.alpha) + (col * (1.0 - c.alpha))));
        EXPECT_NE(Bits(got), Bits(border));
        // With weight 0 the gradient product vanishes and the colour term is multiplied by exactly
        // 1, so no rounding is allowed.
        if (c.alpha == 0.0) {
          EXPECT_EQ(Bits(got), Bits(col));
        }
        if (c.alpha == 1.0) {
          EXPECT_EQ(Bits(got), Bits(grad));
        }
      }
    }
  }
}

TEST(ComputeCost, HandComputedValues) {
  // Colour difference (30, 0, 0) gives 10, gradient difference 4; alpha 0.25 gives 1 + 7.5.
  std::vector<int> i1 = {30, 0, 0, 0, 0, 0};
  std::vector<int> i2 = {0, 0, 0, 0, 0, 0};
  std::vector<double> g1 = {1.0, 0.0}, g2 = {5.0, 0.0};
  std::vector<double> cost(2);
  compute_cost(2, 1, i1.data(), i2.data(), g1.data(), g2.data(), 0, 100.0, 100.0, 0.25,
               cost.data());
  // 1, 7.5 and their sum have exact binary forms, so a comparison of bits is fair.
  EXPECT_EQ(Bits(cost[0]), Bits(8.5));
  EXPECT_EQ(Bits(cost[1]), Bits(0.0));
  // Border cost at alpha 0 and 1 is the corresponding truncation.
  compute_cost(2, 1, i1.data(), i2.data(), g1.data(), g2.data(), 2, 7.0, 3.0, 0.0, cost.data());
  // The disparity 2 equals the width, so both columns are border: 7 x 1 + 3 x 0 here, and 7 x 0 +
  // 3 x 1 in the next call.
  EXPECT_EQ(Bits(cost[0]), Bits(7.0));
  compute_cost(2, 1, i1.data(), i2.data(), g1.data(), g2.data(), 2, 7.0, 3.0, 1.0, cost.data());
  EXPECT_EQ(Bits(cost[1]), Bits(3.0));
}

TEST(ComputeCost, IdenticalImagesGiveZerosAtDisparityZero) {
  Pair p;
  std::vector<double> cost(8, -1.0);
  // The same colours and gradients serve as both images, so at d 0 each pixel meets itself and
  // both terms are zero whatever alpha is.
  compute_cost(4, 2, p.i1.data(), p.i1.data(), p.g1.data(), p.g1.data(), 0, 50.0, 20.0, 0.4,
               cost.data());
  for (size_t k = 0; k < cost.size(); ++k) EXPECT_EQ(Bits(cost[k]), Bits(0.0)) << k;
}

}  // namespace
