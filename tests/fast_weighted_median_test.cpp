// The fast weighted median and 3 x 3 median against the plain functions, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "algorithms/weighted_median_kernel.h"
#include "tests/fast_wrappers.h"
#include "tests/photo_like_pair.h"

namespace {

std::vector<int> random_values(std::size_t n, int lo, int hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(lo, hi);
  std::vector<int> v(n);
  for (int& x : v) x = dist(rng);
  return v;
}

TEST(Median3x3Fast, MatchesPlainMedianOfRadius1) {
  struct Case {
    int w, h, max_value;
  };
  const Case cases[] = {{1, 1, 255}, {1, 4, 255}, {4, 1, 255}, {2, 2, 3},  {3, 3, 3},
                        {2, 5, 255}, {5, 2, 3},   {9, 7, 255}, {17, 11, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    std::vector<int> in = random_values(static_cast<std::size_t>(c.w) * c.h, 0, c.max_value,
                                        static_cast<unsigned>(c.w * 100 + c.h));
    std::vector<int> want(in.size()), got(in.size(), -1);
    median(c.w, c.h, in.data(), 1, want.data());
    median_3x3_fast(c.w, c.h, in.data(), got.data());
    EXPECT_EQ(got, want);
  }
}

TEST(Median3x3Fast, PackedChannelsEachMatchThePlainMedian) {
  // Four byte planes at once; each must come out as the plain median of that plane alone.
  struct Case {
    int w, h, max_value;
  };
  const Case cases[] = {{1, 1, 255}, {1, 5, 255},  {6, 1, 255},   {2, 2, 3},
                        {3, 3, 255}, {2, 5, 255},  {5, 3, 3},     {9, 7, 255},
                        {37, 11, 2}, {64, 9, 255}, {23, 100, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
    std::vector<std::uint32_t> packed(n, 0), got(n, 0xdeadbeef);
    std::vector<std::vector<int>> planes;
    for (int ch = 0; ch < 4; ++ch) {
      planes.push_back(
          random_values(n, 0, c.max_value, static_cast<unsigned>(c.w * 100 + c.h + 7 * ch)));
      for (std::size_t p = 0; p < n; ++p) {
        packed[p] |= static_cast<std::uint32_t>(planes[ch][p]) << (8 * ch);
      }
    }
    for (int threads : {1, 2, 3, 8}) {
      thread_pool pool(threads);
      median_3x3_fast_packed(c.w, c.h, packed.data(), got.data(), pool);
      for (int ch = 0; ch < 4; ++ch) {
        std::vector<int> want(n), got_plane(n);
        median(c.w, c.h, planes[ch].data(), 1, want.data());
        for (std::size_t p = 0; p < n; ++p) {
          got_plane[p] = static_cast<int>(got[p] >> (8 * ch) & 255);
        }
        EXPECT_EQ(got_plane, want) << "channel " << ch << ", " << threads << " threads";
      }
    }
  }
}

TEST(Median3x3Fast, SelectsTheMiddleOfEveryBinaryWindow) {
  // A comparison network that picks the middle of every 0/1 input picks it of every input.
  for (int bits = 0; bits < 512; ++bits) {
    std::vector<int> in(9);
    int ones = 0;
    for (int k = 0; k < 9; ++k) ones += in[k] = (bits >> k) & 1;
    std::vector<int> out(9);
    median_3x3_fast(3, 3, in.data(), out.data());
    EXPECT_EQ(out[4], ones >= 5 ? 1 : 0) << bits;
    std::vector<std::uint32_t> packed(in.begin(), in.end()), packed_out(9);
    thread_pool pool(1);
    median_3x3_fast_packed(3, 3, packed.data(), packed_out.data(), pool);
    EXPECT_EQ(packed_out[4], ones >= 5 ? 1u : 0u) << bits;
  }
}

struct smooth_case {
  const char* name;
  int w, h, min_d, max_d, radius;
  double sigma_space, sigma_color;
  int max_sample;  // guide samples are 0 .. max_sample
  bool uniform_guide;
  bool blocky = false;  // the map is constant over 5 x 5 blocks: many windows of one disparity
};

const smooth_case kSmoothCases[] = {
    {"width 1", 1, 9, -3, 4, 2, 9, 25, 255, false},
    {"one row", 9, 1, 0, 5, 2, 9, 25, 255, false},
    {"one row, radius larger than the image", 6, 1, -2, 2, 9, 9, 25, 255, false},
    {"width 2, radius 0", 2, 6, 0, 5, 0, 9, 25, 255, false},
    {"width 3", 3, 8, -10, -2, 1, 9, 25, 255, false},
    {"odd size, radius 3", 13, 11, -5, 12, 3, 9, 25, 255, false},
    {"small sigmas", 11, 9, 0, 6, 2, 0.4, 0.7, 255, false},
    {"tiny sigmas: weights underflow", 11, 9, 0, 6, 2, 1e-3, 1e-3, 255, false},
    {"huge sigmas", 11, 9, 0, 6, 3, 1e6, 1e6, 255, false},
    {"few colours: weights from the table", 15, 12, -4, 4, 2, 2, 3, 6, false},
    {"equal weights: exact ties", 10, 8, 0, 1, 2, 1e30, 1e30, 0, true},
    {"radius larger than the image", 5, 4, 0, 9, 7, 3, 10, 255, false},
    {"one disparity", 7, 5, 4, 4, 1, 9, 25, 255, false},
    {"radius 9: rows of 19 window pixels", 41, 23, 0, 12, 9, 9, 25, 255, false},
    {"blocks of one disparity", 23, 17, -3, 5, 2, 9, 25, 255, false, true},
    {"blocks, sigma squares overflow", 23, 17, -3, 5, 2, 1e200, 1e200, 255, false, true},
};

// The map of a case: random in [min_d, max_d], or random per 5 x 5 block.
std::vector<int> make_map(const smooth_case& c, unsigned seed) {
  const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
  if (!c.blocky) return random_values(n, c.min_d, c.max_d, seed);
  const std::vector<int> blocks = random_values(n, c.min_d, c.max_d, seed);
  std::vector<int> map(n);
  for (int i = 0; i < c.h; ++i) {
    for (int j = 0; j < c.w; ++j) map[i * c.w + j] = blocks[(i / 5) * c.w + j / 5];
  }
  return map;
}

TEST(SmoothOcclusionWeightedMedianFast, MatchesPlainSmoothing) {
  for (const smooth_case& c : kSmoothCases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
    const unsigned seed = static_cast<unsigned>(c.w * 1000 + c.h * 10 + c.radius);
    std::vector<int> image = random_values(3 * n, 0, c.max_sample, seed);
    if (c.uniform_guide) image.assign(3 * n, 77);
    const std::vector<int> disp = make_map(c, seed + 1);
    std::vector<int> occ = random_values(n, 0, 2, seed + 2);
    for (int& v : occ) v = v == 0 ? 255 : 0;
    std::vector<int> want = disp;
    smooth_occlusion_weighted_median(c.w, c.h, image.data(), want.data(), occ.data(), c.min_d,
                                     c.max_d, c.radius, c.sigma_space, c.sigma_color);
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      std::vector<int> got = disp;
      smooth_occlusion_weighted_median_fast(c.w, c.h, image.data(), got.data(), occ.data(), c.min_d,
                                            c.max_d, c.radius, c.sigma_space, c.sigma_color,
                                            threads);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(SmoothDisparityWeightedMedianFast, MatchesPlainSmoothing) {
  for (const smooth_case& c : kSmoothCases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
    const unsigned seed = static_cast<unsigned>(c.w * 1000 + c.h * 10 + c.radius) + 7u;
    std::vector<int> image = random_values(3 * n, 0, c.max_sample, seed);
    if (c.uniform_guide) image.assign(3 * n, 77);
    const std::vector<int> disp = make_map(c, seed + 1);
    std::vector<int> want = disp;
    smooth_disparity_weighted_median(c.w, c.h, image.data(), want.data(), c.min_d, c.max_d,
                                     c.radius, c.sigma_space, c.sigma_color);
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      std::vector<int> got = disp;
      smooth_disparity_weighted_median_fast(c.w, c.h, image.data(), got.data(), c.min_d, c.max_d,
                                            c.radius, c.sigma_space, c.sigma_color, threads);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(WeightedMedianFast, EveryTableSizeGivesThePlainPass) {
  // No table, a table too small for the colour distances that occur (the rest computed afresh),
  // and one that holds them all; with and without an occlusion map; a gray map over 0..255.
  const int w = 19, h = 14, radius = 3;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  const std::vector<int> guide = random_values(3 * n, 0, 40, 5u);
  const std::vector<int> disp = random_values(n, 0, 255, 6u);
  std::vector<int> occ = random_values(n, 0, 1, 7u);
  for (int& v : occ) v *= 255;
  for (const bool with_occ : {false, true}) {
    std::vector<int> want(n);
    if (with_occ) {
      weighted_median(w, h, const_cast<int*>(guide.data()), const_cast<int*>(disp.data()),
                      occ.data(), 0, 255, radius, 4, 12, want.data());
    } else {
      weighted_median(w, h, const_cast<int*>(guide.data()), const_cast<int*>(disp.data()), 0, 255,
                      radius, 4, 12, want.data());
    }
    for (const median_row_kernel kernel :
         {median_row_kernel::portable, median_row_kernel::avx2, median_row_kernel::avx512}) {
      if (!median_row_kernel_supported(kernel)) continue;
      for (const long long entries : {0LL, 1LL, 200LL, 1LL << 20}) {
        for (const bool approximate : {true, false}) {
          SCOPED_TRACE(std::string(with_occ ? "occ, " : "") + std::to_string(entries) +
                       " entries, kernel " + std::to_string(static_cast<int>(kernel)) +
                       (approximate ? "" : ", exact weights only"));
          for (int threads : {1, 2, 3, 8}) {
            std::vector<int> got(n, -1);
            weighted_median_fast(w, h, guide.data(), disp.data(), with_occ ? occ.data() : nullptr,
                                 0, 255, radius, 4, 12, got.data(), threads,
                                 {.table_entries = entries, .kernel = kernel,
                                  .approximate = approximate});
            EXPECT_EQ(got, want) << threads << " threads";
          }
        }
      }
    }
  }
}

TEST(WeightedMedianFast, AWeightTableIsReusedOnlyForItsOwnParameters) {
  // A caller's table serves the next pass with the same sigmas, window and colour distance
  // limit, with the rows the passes before have filled. Passes in a row that differ in one of
  // them must not take it as it is; a pass without a table of the caller's makes its own. Every
  // median comes from the exact weights here, so that the table serves every pixel.
  const int w = 17, h = 12;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  const std::vector<int> guide = random_values(3 * n, 0, 60, 8u);
  const std::vector<int> disp = random_values(n, 0, 20, 9u);
  struct pass {
    int radius;
    double sigma_space, sigma_color;
    long long entries;
  };
  const pass passes[] = {{2, 4, 12, 1 << 20}, {2, 4, 12, 1 << 20}, {2, 4, 30, 1 << 20},
                         {2, 7, 30, 1 << 20}, {3, 7, 30, 1 << 20}, {4, 7, 30, 500},
                         {4, 7, 30, 1 << 20}};
  bilateral_weight_table kept;
  for (const pass& q : passes) {
    SCOPED_TRACE("radius " + std::to_string(q.radius) + ", sigmas " +
                 std::to_string(q.sigma_space) + " " + std::to_string(q.sigma_color) + ", " +
                 std::to_string(q.entries) + " entries");
    std::vector<int> want(n), got(n, -1);
    weighted_median(w, h, const_cast<int*>(guide.data()), const_cast<int*>(disp.data()), 0, 20,
                    q.radius, q.sigma_space, q.sigma_color, want.data());
    for (bilateral_weight_table* table : {&kept, static_cast<bilateral_weight_table*>(nullptr)}) {
      std::fill(got.begin(), got.end(), -1);
      weighted_median_fast(w, h, guide.data(), disp.data(), nullptr, 0, 20, q.radius, q.sigma_space,
                           q.sigma_color, got.data(), 2,
                           {.weights = table, .table_entries = q.entries, .approximate = false});
      EXPECT_EQ(got, want) << (table != nullptr ? "caller's table" : "own table");
    }
  }
}

TEST(SmoothDisparityWeightedMedianFastDeathTest, CentreWeightThatIsNotANumberFails) {
  // A squared sigma that underflows to 0 makes the centre's weight exp(-(0 / 0 + ...)), and a
  // sigma that is not a number makes every weight not a number, even in a window of one
  // disparity.
  struct Case {
    const char* name;
    double sigma_space, sigma_color;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{"sigma_color^2 underflows", 9, 1e-200},
                        {"sigma_space^2 underflows", 1e-200, 25},
                        {"sigma_color not a number", 9, nan},
                        {"sigma_space not a number", nan, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> image(48, 50), disp(16, 3);
    EXPECT_DEATH(smooth_disparity_weighted_median_fast(4, 4, image.data(), disp.data(), 0, 9, 1,
                                                       c.sigma_space, c.sigma_color, 2),
                 "FATAL ERROR in median_histo");
  }
}

TEST(ApproximateWeights, StayWithinTheirBoundOfTheExactWeights) {
  // The bound the median's decision rests on: |approximate - exact| <= 2^-20 exact + 2^-120,
  // for every colour distance a guide of bytes can give, offsets near and far, and sigmas from
  // tiny (weights underflow) to huge (squares overflow).
  struct Case {
    const char* name;
    double sigma_space, sigma_color;
  };
  const Case cases[] = {{"tolvane's sigmas", 9, 25},
                        {"small sigmas", 0.4, 0.7},
                        {"tiny sigmas: weights underflow", 1e-3, 1e-3},
                        {"arguments across the subnormal range", 9, 16},
                        {"arguments across the float subnormal range", 9, 2},
                        {"spatial arguments across the subnormal range", 1.5, 40},
                        {"fractional sigmas", 25.5, 9.3},
                        {"huge sigmas", 1e6, 1e6},
                        {"sigma squares overflow", 1e200, 1e200}};
  const int dc_max = 3 * 255 * 255, reach = 40;
  std::vector<int> distances;
  for (int dc = 0; dc <= 3000; ++dc) distances.push_back(dc);
  for (int dc = 3001; dc < dc_max; dc += 61) distances.push_back(dc);
  distances.push_back(dc_max);
  const int offsets[] = {0, 1, 2, 3, 5, 8, 13, 21, 34, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    approximate_weight_factors f;
    make_approximate_weight_factors(c.sigma_space, c.sigma_color, dc_max, reach, reach, &f);
    ASSERT_EQ(f.color_high.size(), static_cast<std::size_t>(dc_max >> 6) + 1);
    ASSERT_EQ(f.column.size(), static_cast<std::size_t>(2 * reach + 1));
    ASSERT_EQ(f.row.size(), static_cast<std::size_t>(reach + 1));
    long long outside = 0;
    for (const int dc : distances) {
      for (const int u : offsets) {
        for (const int v : offsets) {
          for (const int sign : {-1, 1}) {
            const double exact =
                std::exp(-(static_cast<double>(dc) / (c.sigma_color * c.sigma_color) +
                           static_cast<double>(u * u + v * v) / (c.sigma_space * c.sigma_space)));
            // Both forms: the colour factor from two entries, or from three (the high one
            // split once more).
            const float from_two =
                ((f.color_high[dc >> 6] * f.color_low[dc & 63]) * f.column[sign * v + reach]) *
                f.row[u];
            const float from_three =
                (((f.color_top[dc >> 12] * f.color_mid[(dc >> 6) & 63]) * f.color_low[dc & 63]) *
                 f.column[sign * v + reach]) *
                f.row[u];
            for (const float approximate : {from_two, from_three}) {
              if (!(std::fabs(approximate - exact) <= 0x1p-20 * exact + 0x1p-120)) {
                if (outside++ == 0) {
                  ADD_FAILURE() << "dc " << dc << ", u " << u << ", v " << sign * v << ": exact "
                                << exact << ", approximate " << approximate;
                }
              }
            }
          }
        }
      }
    }
    EXPECT_EQ(outside, 0);
  }
}

TEST(WeightedMedianFast, HalvesEqualInRealArithmeticGoByTheirRoundedSums) {
  // Every window covers the whole image, the spatial weights are all 1 and rows come in pairs
  // of the same colours, the even rows in one bin and the odd ones in the other: both bins hold
  // the same weights, so the running sum meets half the total exactly (same order: a tie, which
  // goes to the lower bin) or up to rounding (a pair's second row reversed: the rounding of each
  // sum decides). The approximate weights cannot tell, and the exact ones must.
  struct Case {
    const char* name;
    int w, h, radius;
    bool reversed;
    double sigma_color;
  };
  const Case cases[] = {{"same order: ties at exactly half", 7, 6, 7, false, 25},
                        {"reversed: apart by rounding", 7, 6, 7, true, 25},
                        {"reversed, narrow colour sigma", 9, 4, 9, true, 3},
                        {"reversed, one pair", 11, 2, 11, true, 40},
                        {"reversed, windows of odd rows inside", 8, 10, 7, true, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
    std::vector<int> guide = random_values(3 * n, 0, 255, static_cast<unsigned>(c.w * 17 + c.h));
    std::vector<int> disp(n), occ(n, 0);
    for (int i = 0; i < c.h; ++i) {
      for (int j = 0; j < c.w; ++j) {
        disp[static_cast<std::size_t>(i) * c.w + j] = 3 + i % 2;
        if (i % 2 == 0) continue;
        const int from = c.reversed ? c.w - 1 - j : j;
        for (int ch = 0; ch < 3; ++ch) {
          guide[3 * (static_cast<std::size_t>(i) * c.w + j) + ch] =
              guide[3 * (static_cast<std::size_t>(i - 1) * c.w + from) + ch];
        }
      }
    }
    for (const bool with_occ : {false, true}) {
      std::vector<int> want(n);
      if (with_occ) {
        weighted_median(c.w, c.h, guide.data(), disp.data(), occ.data(), 0, 9, c.radius, 1e30,
                        c.sigma_color, want.data());
      } else {
        weighted_median(c.w, c.h, guide.data(), disp.data(), 0, 9, c.radius, 1e30, c.sigma_color,
                        want.data());
      }
      for (const median_row_kernel kernel :
           {median_row_kernel::portable, median_row_kernel::avx2, median_row_kernel::avx512}) {
        if (!median_row_kernel_supported(kernel)) continue;
        for (int threads : {1, 2, 3, 8}) {
          SCOPED_TRACE(std::string(with_occ ? "occ, " : "") + "kernel " +
                       std::to_string(static_cast<int>(kernel)) + ", " + std::to_string(threads) +
                       " threads");
          std::vector<int> got(n, -1);
          weighted_median_fast(c.w, c.h, guide.data(), disp.data(), with_occ ? occ.data() : nullptr,
                               0, 9, c.radius, 1e30, c.sigma_color, got.data(), threads,
                               {.kernel = kernel});
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

TEST(WeightedMedianFast, WeightsTooSmallForASumOfFloatsStillCount) {
  // One pixel, the centre of an 81 x 81 image, is smoothed with radius 40 and a colour sigma
  // so narrow that a colour distance of 1 weighs 2.9e-8, less than half a float ulp of 1.
  // Eight pixels of the centre's colour weigh 1: four in bin 0 (the centre among them), four in
  // bin 1. 2000 light pixels in bin 1 lie in the columns of heavy pixels of the first row, 1500
  // in bin 0 in other columns: the light mass of bin 1 is the larger, so bin 1 is the median.
  // A kernel that adds a column's weights in a float after its heavy pixel loses the light ones
  // there, finds bin 0 well past half, and must not take it.
  const int w = 81, h = 81, radius = 40;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<int> guide(3 * n, 200), disp(n, 0), occ(n, 255);
  auto set = [&](int i, int j, int red, int d) {
    const std::size_t p = static_cast<std::size_t>(i) * w + j;
    guide[3 * p] = red;
    guide[3 * p + 1] = 100;
    guide[3 * p + 2] = 100;
    disp[p] = d;
  };
  for (int j = 0; j < 7; ++j) set(0, j, 100, j < 3 ? 0 : 1);  // heavy
  set(40, 40, 100, 0);                                        // the centre, heavy
  occ[static_cast<std::size_t>(40) * w + 40] = 0;
  for (int i = 1; i < h; ++i) {
    for (int group = 0; group < 5; ++group) {
      for (int k = 0; k < 5; ++k) {
        set(i, 16 * group + k, 101, 1);                   // light, under heavy columns
        if (i <= 60) set(i, 16 * group + 9 + k, 101, 0);  // light, elsewhere
      }
    }
  }
  set(40, 40, 100, 0);
  std::vector<int> want(n);
  weighted_median(w, h, guide.data(), disp.data(), occ.data(), 0, 1, radius, 1e6, 0.24,
                  want.data());
  ASSERT_EQ(want[static_cast<std::size_t>(40) * w + 40], 1);
  for (const median_row_kernel kernel :
       {median_row_kernel::portable, median_row_kernel::avx2, median_row_kernel::avx512}) {
    if (!median_row_kernel_supported(kernel)) continue;
    SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
    std::vector<int> got(n, -1);
    weighted_median_fast(w, h, guide.data(), disp.data(), occ.data(), 0, 1, radius, 1e6, 0.24,
                         got.data(), 1, {.kernel = kernel});
    EXPECT_EQ(got, want);
  }
}

TEST(SmoothWeightedMedianFast, PhotoLikePairSmoothedAsTolvaneAndQuirelDo) {
  // The maps of the real search on a pair with flat regions, a repeated texture and occlusions.
  // tolvane smooths the pixels that fail the left-right check in both filled maps, with one
  // weight table for both; quirel smooths every pixel of an 8-bit map over 0..255: the filled
  // map, and the first map before filling (noisy, with many disparities in a window).
  struct Case {
    const char* name;
    int w, h, radius;
    double sigma_space, sigma_color;
  };
  const Case cases[] = {{"radius 4", 96, 64, 4, 9, 25},
                        {"radius 9", 96, 64, 9, 9, 25},
                        {"narrow sigmas", 72, 48, 5, 2, 4},
                        {"wide sigmas", 72, 48, 3, 40, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
    std::vector<int> left, right;
    make_photo_like_pair(c.w, c.h, 11u, &left, &right);
    const int max_d = 15;
    std::vector<int> disp1(n), disp2(n), occ1(n), occ2(n);
    compute_disparity_map(c.w, c.h, left.data(), right.data(), 0, max_d, 2, 0.9, 7, 2,
                          disp1.data());
    compute_disparity_map(c.w, c.h, right.data(), left.data(), -max_d, 0, 2, 0.9, 7, 2,
                          disp2.data());
    detect_occlusion(c.w, c.h, disp1.data(), disp2.data(), 0, max_d, 0, occ1.data());
    detect_occlusion(c.w, c.h, disp2.data(), disp1.data(), -max_d, 0, 0, occ2.data());
    std::vector<int> noisy(n);
    normalize_image(disp1.data(), noisy.data(), static_cast<int>(n), 0, max_d);
    fill_occlusion_left_right(c.w, c.h, disp1.data(), occ1.data(), 0, max_d);
    fill_occlusion_right_left(c.w, c.h, disp2.data(), occ2.data(), -max_d, 0);
    std::vector<int> filled(n);
    normalize_image(disp1.data(), filled.data(), static_cast<int>(n), 0, max_d);

    // tolvane: both maps, the second taking the first one's weight table.
    std::vector<int> want1 = disp1, want2 = disp2;
    smooth_occlusion_weighted_median(c.w, c.h, left.data(), want1.data(), occ1.data(), 0, max_d,
                                     c.radius, c.sigma_space, c.sigma_color);
    smooth_occlusion_weighted_median(c.w, c.h, right.data(), want2.data(), occ2.data(), -max_d, 0,
                                     c.radius, c.sigma_space, c.sigma_color);
    page_array<std::uint32_t> rgb1, rgb2;
    ASSERT_TRUE(pack_colors(c.w, c.h, left.data(), &rgb1));
    ASSERT_TRUE(pack_colors(c.w, c.h, right.data(), &rgb2));
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      thread_pool pool(threads);
      bilateral_weight_table table;
      weighted_median_options options;
      options.weights = &table;
      std::vector<int> got1 = disp1, got2 = disp2;
      smooth_weighted_median_fast_packed(c.w, c.h, rgb1.data(), got1.data(), occ1.data(), 0, max_d,
                                         c.radius, c.sigma_space, c.sigma_color, pool, options);
      smooth_weighted_median_fast_packed(c.w, c.h, rgb2.data(), got2.data(), occ2.data(), -max_d, 0,
                                         c.radius, c.sigma_space, c.sigma_color, pool, options);
      EXPECT_EQ(got1, want1) << "image 1";
      EXPECT_EQ(got2, want2) << "image 2";
    }

    // quirel: every pixel of the filled map and of the noisy one.
    for (const std::vector<int>* map : {&filled, &noisy}) {
      SCOPED_TRACE(map == &filled ? "quirel, filled map" : "quirel, noisy map");
      std::vector<int> want = *map;
      smooth_disparity_weighted_median(c.w, c.h, left.data(), want.data(), 0, 255, c.radius,
                                       c.sigma_space, c.sigma_color);
      for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<int> got = *map;
        smooth_disparity_weighted_median_fast(c.w, c.h, left.data(), got.data(), 0, 255, c.radius,
                                              c.sigma_space, c.sigma_color, threads);
        EXPECT_EQ(got, want);
      }
    }

    // Every row kernel, on the map as filled and with its occlusion map.
    std::vector<int> want(n);
    weighted_median(c.w, c.h, left.data(), disp1.data(), occ1.data(), 0, max_d, c.radius,
                    c.sigma_space, c.sigma_color, want.data());
    for (const median_row_kernel kernel :
         {median_row_kernel::portable, median_row_kernel::avx2, median_row_kernel::avx512}) {
      if (!median_row_kernel_supported(kernel)) continue;
      for (const bool approximate : {true, false}) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) +
                     (approximate ? "" : ", exact weights only"));
        std::vector<int> got(n, -1);
        weighted_median_fast(c.w, c.h, left.data(), disp1.data(), occ1.data(), 0, max_d, c.radius,
                             c.sigma_space, c.sigma_color, got.data(), 2,
                             {.kernel = kernel, .approximate = approximate});
        EXPECT_EQ(got, want);
      }
    }
  }
}

}  // namespace

namespace {

TEST(SmoothWeightedMedianFastPacked, RowsAreToldOnceEachAndAStopEndsThePassUnwritten) {
  // Every row of the smoothed map is told of once, with its final values; a stop requested after
  // some rows claims no further row and leaves the map as it was (the pass is incomplete).
  const int w = 40, h = 37;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<int> image = random_values(3 * n, 0, 255, 21u);
  std::vector<int> disp = random_values(n, 0, 15, 22u);
  std::vector<int> want = disp;
  smooth_disparity_weighted_median(w, h, image.data(), want.data(), 0, 15, 3, 9, 25);
  page_array<std::uint32_t> rgb;
  ASSERT_TRUE(pack_colors(w, h, image.data(), &rgb));
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    thread_pool pool(threads);
    std::vector<std::atomic<int>> told(static_cast<std::size_t>(h));
    std::vector<int> rows_seen(n, -1);
    const row_hook rows = [&](int i, const int* values) {
      ++told[static_cast<std::size_t>(i)];
      std::copy(values, values + w, rows_seen.begin() + static_cast<std::ptrdiff_t>(i) * w);
    };
    std::vector<int> got = disp;
    weighted_median_options options;
    options.on_row = &rows;
    smooth_weighted_median_fast_packed(w, h, rgb.data(), got.data(), nullptr, 0, 15, 3, 9, 25, pool,
                                       options);
    EXPECT_EQ(got, want);
    EXPECT_EQ(rows_seen, want);
    for (int i = 0; i < h; ++i) EXPECT_EQ(told[static_cast<std::size_t>(i)].load(), 1) << i;

    std::stop_source stop;
    std::atomic<int> count{0}, count_at_stop{0};
    const row_hook stopping = [&](int, const int*) {
      if (++count == 5) {
        stop.request_stop();
        count_at_stop = count.load();
      }
    };
    std::vector<int> stopped = disp;
    options.on_row = &stopping;
    options.stop = stop.get_token();
    smooth_weighted_median_fast_packed(w, h, rgb.data(), stopped.data(), nullptr, 0, 15, 3, 9, 25,
                                       pool, options);
    EXPECT_EQ(stopped, disp);
    // The rows under way on the other workers when the stop came still end, and no row more.
    EXPECT_GE(count_at_stop.load(), 5);
    EXPECT_LE(count.load(), count_at_stop.load() + threads - 1);
    EXPECT_LT(count.load(), h);
  }
}

}  // namespace
