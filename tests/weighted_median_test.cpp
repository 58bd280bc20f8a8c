// Tests of the square-window median, the weight histogram, its median and the smoothing passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/algorithms.h"

namespace {

std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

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

TEST(Median, SquareWindowClampedToTheImage) {
  // 4 wide, 3 high.
  const std::vector<int> plane = {9, 1, 7,  3,  //
                                  4, 8, 2,  6,  //
                                  5, 0, 11, 10};
  struct Case {
    const char* name;
    int radius;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"radius 0 is identity", 0, plane},
      // Corner: 3rd of 4 (1 4 8 9 -> 8); edge: 4th of 6 (1 2 4 7 8 9 -> 7);
      // interior: 5th of 9 (0 1 2 4 5 7 8 9 11 -> 5).
      {"radius 1", 1, {8, 7, 6, 6, 5, 5, 6, 7, 5, 5, 8, 10}},
      {"window covers the image: upper middle of 12", 3, std::vector<int>(12, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> in = plane, out(12, -1);
    median(4, 3, in.data(), c.radius, out.data());
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(in, plane);
  }
}

TEST(ColorDistanceSquared, SumOfSquaredSampleDifferences) {
  std::vector<int> img = {10, 10, 10, 13, 6, 10, 0, 0, 0, 255, 255, 255};
  EXPECT_EQ(color_distance_squared(2, 2, img.data(), 0, 0, 0, 1), 25);
  EXPECT_EQ(color_distance_squared(2, 2, img.data(), 0, 1, 0, 0), 25);
  EXPECT_EQ(color_distance_squared(2, 2, img.data(), 1, 0, 1, 1), 195075);
  EXPECT_EQ(color_distance_squared(2, 2, img.data(), 1, 1, 1, 1), 0);
}

TEST(WeightedHisto, BilateralWeights) {
  // Height 2, width 1: the window pixel one row above the centre differs by (3, -4, 0).
  std::vector<int> guide = {13, 6, 10, 10, 10, 10};
  std::vector<int> disp = {1, 0};
  std::vector<double> histo = {-1.0, -1.0, -1.0};
  weighted_histo(1, 2, guide.data(), disp.data(), 0, 2, 1, 1.0, 5.0, 1, 0, histo.data());
  EXPECT_EQ(Bits(histo[0]), Bits(1.0));  // the centre
  EXPECT_EQ(Bits(histo[1]), Bits(std::exp(-2.0)));
  EXPECT_EQ(Bits(histo[2]), Bits(0.0));  // cleared
}

TEST(WeightedHisto, CornerWithRadiusTwoUsesThreeByThree) {
  // Every pixel of a 5 x 5 uniform image has its own disparity, so each bin holds one weight.
  const int n = 5;
  std::vector<int> guide = Uniform(n, n, 40, 50, 60);
  std::vector<int> disp(n * n);
  for (int p = 0; p < n * n; ++p) disp[p] = 10 + p;
  std::vector<double> histo(n * n, -1.0);
  weighted_histo(n, n, guide.data(), disp.data(), 10, 10 + n * n - 1, 2, 2.0, 3.0, 0, 0,
                 histo.data());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double want = (i <= 2 && j <= 2) ? std::exp(-(0.0 / 9.0 + (i * i + j * j) / 4.0)) : 0.0;
      EXPECT_EQ(Bits(histo[i * n + j]), Bits(want)) << i << "," << j;
    }
  }
}

TEST(MedianHisto, FirstBinReachingHalfTheTotal) {
  struct Case {
    const char* name;
    int min_d, max_d;
    std::vector<double> bins;
    int want;
  };
  const Case cases[] = {
      {"exactly half at bin 1", 0, 2, {0.25, 0.25, 0.5}, 1},
      {"(1, 1) ties to the lower bin", 0, 1, {1, 1}, 0},
      {"(0.5, 0.5) ties to the lower bin", 4, 5, {0.5, 0.5}, 0},
      {"all weight in the last bin", -3, 0, {0, 0, 0, 2}, 3},
      {"just below half", 0, 2, {0.2, 0.25, 0.55}, 2},
      {"single bin", 7, 7, {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> bins = c.bins;
    EXPECT_EQ(median_histo(c.min_d, c.max_d, bins.data()), c.want);
  }
}

TEST(MedianHistoDeathTest, NoWeight) {
  std::vector<double> zeros = {0.0, 0.0, 0.0};
  EXPECT_DEATH(median_histo(0, 2, zeros.data()), "FATAL ERROR in median_histo");
  std::vector<double> nan = {1.0, NAN};
  EXPECT_DEATH(median_histo(0, 1, nan.data()), "FATAL ERROR in median_histo");
  std::vector<double> negative = {-1.0, 0.5};
  EXPECT_DEATH(median_histo(0, 1, negative.data()), "FATAL ERROR in median_histo");
}

// A 4 x 1 uniform image with sigma_space 10: the centre weighs 1 and each neighbour
// exp(-0.01), so two agreeing neighbours outweigh the centre and one neighbour does not.
// Map 0 1 0 1 gives 0 0 1 1 when every window reads the unsmoothed map; a pass that read
// its own new values would see 0 0 0 1 around column 2 and give 0 0 0 1.
const std::vector<int> kRow = {0, 1, 0, 1};
const std::vector<int> kRowSmoothed = {0, 0, 1, 1};

TEST(WeightedMedian, SinglePassOverTheUnsmoothedMap) {
  std::vector<int> guide = Uniform(4, 1, 100, 100, 100);
  std::vector<int> disp = kRow, out(4, -1);
  weighted_median(4, 1, guide.data(), disp.data(), 0, 1, 1, 10.0, 10.0, out.data());
  EXPECT_EQ(out, kRowSmoothed);
  EXPECT_EQ(disp, kRow);

  // The same through both smoothing functions, which write back into the map.
  std::vector<int> image = Uniform(4, 1, 100, 100, 100);
  disp = kRow;
  smooth_disparity_weighted_median(4, 1, image.data(), disp.data(), 0, 1, 1, 10.0, 10.0);
  EXPECT_EQ(disp, kRowSmoothed);
  disp = kRow;
  std::vector<int> occ = {0, 0, 0, 0};
  smooth_occlusion_weighted_median(4, 1, image.data(), disp.data(), occ.data(), 0, 1, 1, 10.0,
                                   10.0);
  EXPECT_EQ(disp, kRowSmoothed);
  EXPECT_EQ(occ, std::vector<int>({0, 0, 0, 0}));
}

TEST(WeightedMedian, OcclusionMapSelectsTreatedPixels) {
  struct Case {
    const char* name;
    std::vector<int> occ, want;
  };
  const Case cases[] = {
      // Column 1 would become 0 and column 2 would become 1: kept as consistent pixels.
      {"consistent pixels are copied", {0, 255, 255, 0}, {0, 1, 0, 1}},
      // Neighbours count whatever their occlusion value.
      {"consistent neighbours count like filled ones", {255, 0, 0, 255}, {0, 0, 1, 1}},
      {"other values than 255 are treated", {255, 7, 100, 255}, {0, 0, 1, 1}},
      {"all consistent leaves the map", {255, 255, 255, 255}, kRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> guide = Uniform(4, 1, 100, 100, 100);
    std::vector<int> disp = kRow, occ = c.occ, out(4, -1);
    weighted_median(4, 1, guide.data(), disp.data(), occ.data(), 0, 1, 1, 10.0, 10.0, out.data());
    EXPECT_EQ(out, c.want);
    disp = kRow;
    smooth_occlusion_weighted_median(4, 1, guide.data(), disp.data(), occ.data(), 0, 1, 1, 10.0,
                                     10.0);
    EXPECT_EQ(disp, c.want);
    EXPECT_EQ(occ, c.occ);
  }
}

TEST(WeightedMedian, RadiusZeroKeepsEveryDisparity) {
  const int w = 3, h = 2;
  std::vector<int> image = {0, 0, 0, 50, 9, 200, 255, 255, 255, 1, 2, 3, 90, 90, 0, 7, 7, 7};
  const std::vector<int> map = {-2, 3, 0, 1, -2, 2};
  std::vector<int> disp = map, out(w * h, 99);
  weighted_median(w, h, image.data(), disp.data(), -2, 3, 0, 1.0, 1.0, out.data());
  EXPECT_EQ(out, map);
  smooth_disparity_weighted_median(w, h, image.data(), disp.data(), -2, 3, 0, 1.0, 1.0);
  EXPECT_EQ(disp, map);
}

TEST(WeightedMedian, GuideMedianRemovesALoneOddPixel) {
  // 3 x 3, red 100 everywhere except 200 at the centre; the centre has disparity 3, the rest 0.
  const int n = 3;
  std::vector<int> image = Uniform(n, n, 100, 20, 30);
  image[3 * 4] = 200;
  std::vector<int> map(n * n, 0);
  map[4] = 3;
  const double sigma_space = 10.0, sigma_color = 10.0;

  // Against the raw image the centre's colour distance of 100^2 makes its neighbours
  // weightless, and it keeps its own disparity.
  std::vector<int> disp = map, out(n * n, -1);
  weighted_median(n, n, image.data(), disp.data(), 0, 3, 1, sigma_space, sigma_color, out.data());
  EXPECT_EQ(out[4], 3);

  // The 3 x 3 median of the red plane is uniform, so all weights are spatial and the
  // neighbours outvote the centre.
  smooth_disparity_weighted_median(n, n, image.data(), disp.data(), 0, 3, 1, sigma_space,
                                   sigma_color);
  EXPECT_EQ(disp, std::vector<int>(n * n, 0));
  disp = map;
  std::vector<int> occ(n * n, 255);
  occ[4] = 0;
  smooth_occlusion_weighted_median(n, n, image.data(), disp.data(), occ.data(), 0, 3, 1,
                                   sigma_space, sigma_color);
  EXPECT_EQ(disp, std::vector<int>(n * n, 0));
}

TEST(WeightedMedian, EqualWeightsTakeTheLowerDisparity) {
  // With sigma_space 1e9 the neighbour's weight exp(-1e-18) rounds to exactly 1, so each pixel
  // of the map 5 9 holds weight 1 for either disparity.
  ASSERT_EQ(Bits(std::exp(-(0.0 / 1.0 + 1.0 / (1e9 * 1e9)))), Bits(1.0));
  std::vector<int> guide = Uniform(2, 1, 10, 10, 10);
  std::vector<int> disp = {5, 9}, out(2, -1);
  weighted_median(2, 1, guide.data(), disp.data(), 0, 255, 1, 1e9, 1.0, out.data());
  EXPECT_EQ(out, std::vector<int>({5, 5}));
}

}  // namespace
