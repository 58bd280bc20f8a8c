// Sub-pixel disparities: the parabola vertex on hand-made cost triples, and the search's
// offsets against the plain cost slices at each pixel's winner and its neighbours, for every
// kernel and several thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/disparity_search.h"
#include "algorithms/fast.h"
#include "tests/fast_wrappers.h"
#include "tests/photo_like_pair.h"
#include "util/thread_pool.h"

namespace {

// Compares doubles by their stored bits: a -0.0 differs from 0.0 and a NaN equals the same NaN,
// neither of which == on the values would give.
std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(SubpixelOffset, VertexOfHandMadeTriples) {
  struct Case {
    const char* name;
    double below, at, above, want;
  };
  // A NaN cost stands for a neighbour outside the disparity range; with one on either side the
  // offset must be 0.
  const double nan = std::nan("");
  // Unclamped offsets are (below - above) / (2 * ((below - at) + (above - at))). For 2, 1, 4 that
  // is -2 / 8 = -0.25; for 0.5, 1, 9 it is -8.5 / 15, about -0.57, which is held at -0.5. The flat
  // triple and the straight line make the divisor 0 and the concave one makes it negative, and all
  // three must give 0.
  const Case cases[] = {
      {"symmetric: the winner itself", 3, 1, 3, 0.0},
      {"lower side cheaper: towards d - 1", 2, 1, 4,
       (2.0 - 4.0) / (2.0 * ((2.0 - 1.0) + (4.0 - 1.0)))},
      {"upper side cheaper: towards d + 1", 5, 1, 2,
       (5.0 - 2.0) / (2.0 * ((5.0 - 1.0) + (2.0 - 1.0)))},
      {"equal neighbour: half way", 1, 1, 3, -0.5},
      {"vertex beyond the lower neighbour: clamped", 0.5, 1, 9, -0.5},
      {"vertex beyond the upper neighbour: clamped", 9, 1, 0.25, 0.5},
      {"flat triple", 2, 2, 2, 0.0},
      {"concave triple", 1, 3, 2, 0.0},
      {"straight line", 1, 2, 3, 0.0},
      {"below the range", nan, 1, 2, 0.0},
      {"above the range", 2, 1, nan, 0.0},
      {"one disparity", nan, 1, nan, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = subpixel_offset(c.below, c.at, c.above);
    // Bit equality also demands that the zero cases return +0.0, and that the quotients round
    // exactly as the expressions in the table do.
    EXPECT_EQ(Bits(got), Bits(c.want)) << got << " want " << c.want;
  }
}

// What the search's offsets should be, from the plain functions: each pixel's winner d from
// compute_disparity_map, and subpixel_offset of the aggregated costs (filter_cost of the cost
// slices) at d - 1, d and d + 1; NaN outside the range, 0 where nothing won.
std::vector<double> plain_offsets(int w, int h, std::vector<int> left, std::vector<int> right,
                                  int min_d, int max_d, int radius, double alpha, double mcc,
                                  double mcg) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<int> disp(n);
  compute_disparity_map(w, h, left.data(), right.data(), min_d, max_d, radius, alpha, mcc, mcg,
                        disp.data());
  std::vector<int> gray1(n), gray2(n);
  rgb_to_grayscale(w, h, left.data(), gray1.data());
  rgb_to_grayscale(w, h, right.data(), gray2.data());
  std::vector<double> grad1(n), grad2(n), cost(n);
  gradient_x(w, h, gray1.data(), grad1.data());
  gradient_x(w, h, gray2.data(), grad2.data());
  // One filtered slice per disparity, all kept, because a pixel's offset needs the slices on both
  // sides of its winner. Slice d sits at index d - min_d, so -3 to 33 gives 37 slices.
  std::vector<std::vector<double>> filtered(static_cast<std::size_t>(max_d - min_d + 1),
                                            std::vector<double>(n));
  for (int d = min_d; d <= max_d; ++d) {
    compute_cost(w, h, left.data(), right.data(), grad1.data(), grad2.data(), d, mcc, mcg, alpha,
                 cost.data());
    filter_cost(w, h, cost.data(), radius, filtered[static_cast<std::size_t>(d - min_d)].data());
  }
  // The range is tested before indexing: for d = min_d - 1 the index would be negative and wrap to
  // a huge size_t.
  auto at = [&](int d, std::size_t p) {
    return d < min_d || d > max_d ? std::nan("") : filtered[static_cast<std::size_t>(d - min_d)][p];
  };
  std::vector<double> want(n, 0.0);
  for (std::size_t p = 0; p < n; ++p) {
    const int d = disp[p];
    // A disparity below min_d marks a pixel where nothing won; it keeps the 0 that want was filled
    // with.
    if (d < min_d) continue;
    want[p] = subpixel_offset(at(d - 1, p), at(d, p), at(d + 1, p));
  }
  return want;
}

TEST(SubpixelSearch, OffsetsMatchThePlainCostsForEveryKernel) {
  struct Case {
    const char* name;
    int w, h, min_d, max_d, radius;
    bool photo;
  };
  // Ranges that end inside a vector, span several groups, start below zero, or hold one
  // disparity; radius 0 and a window larger than the image.
  const Case cases[] = {
      {"photo, 37 disparities", 41, 23, -3, 33, 2, true},
      {"photo, radius 0", 29, 11, 0, 20, 0, true},
      {"photo, window over the image", 13, 9, -6, 9, 12, true},
      {"noise, 1 disparity", 17, 7, 2, 2, 1, false},
      {"noise, 2 disparities", 17, 7, -1, 0, 1, false},
      {"noise, 53 disparities", 61, 12, -20, 32, 3, false},
      {"width 1", 1, 9, -2, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> left, right;
    if (c.photo) {
      make_photo_like_pair(c.w, c.h, 7u, &left, &right);
    } else {
      // The fixed seed gives the same noise on each run, so a failing pixel can be found again.
      std::mt19937 rng(11);
      std::uniform_int_distribution<int> sample(0, 255);
      left.resize(3 * static_cast<std::size_t>(c.w) * c.h);
      right.resize(left.size());
      for (int& v : left) v = sample(rng);
      for (int& v : right) v = sample(rng);
    }
    // The weights 0.9, 7 and 2 must be the same here, in the map below and in the search, or the
    // results are not comparable.
    const std::vector<double> want =
        plain_offsets(c.w, c.h, left, right, c.min_d, c.max_d, c.radius, 0.9, 7, 2);
    std::vector<int> want_disp(want.size());
    compute_disparity_map(c.w, c.h, left.data(), right.data(), c.min_d, c.max_d, c.radius, 0.9, 7,
                          2, want_disp.data());
    packed_image first, second;
    ASSERT_TRUE(pack_rgb_image(c.w, c.h, left.data(), &first));
    ASSERT_TRUE(pack_rgb_image(c.w, c.h, right.data(), &second));
    // Guards against an empty comparison: if all expected offsets were 0, a search that only wrote
    // zeros would pass. It takes three disparities for a winner to have both neighbours; with
    // fewer, one side is NaN and each offset is 0.
    int fractional = 0;
    for (double v : want) fractional += v != 0.0;
    // A one-column image has no partner inside: every cost is the border's.
    if (c.max_d - c.min_d >= 2 && c.w > 1) {
      EXPECT_GT(fractional, 0) << "a case without fractions";
    }
    for (search_kernel kernel :
         {search_kernel::portable, search_kernel::avx2, search_kernel::avx512}) {
      // Kernels this machine can't run are skipped, so what is covered depends on the processor.
      if (!search_kernel_supported(kernel)) continue;
      for (int threads : {1, 2, 3}) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", " +
                     std::to_string(threads) + " threads");
        // Fill values no result can take: -99 lies below every range used here and offsets stay
        // within -0.5 to 0.5, so a pixel left unwritten shows up.
        std::vector<int> disp(want.size(), -99);
        std::vector<double> offsets(want.size(), -9.0);
        thread_pool pool(threads);
        disparity_search search(kernel, c.w, c.h, first.rgb.data(), first.grad.data(),
                                second.rgb.data(), second.grad.data(), c.min_d, c.max_d, c.radius,
                                0.9, 7, 2, disp.data(), nullptr, threads);
        // The offsets buffer is handed over before any worker starts.
        search.keep_offsets(offsets.data());
        int told = 0;
        // One task per thread the search was built for, each calling work() once; a plain int is
        // enough for told as only a single worker adds to it.
        pool.parallel_for(static_cast<std::size_t>(threads), [&](int, std::size_t) {
          if (search.work()) ++told;  // one worker at most says so
        });
        search.finish();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(disp, want_disp);
        for (std::size_t p = 0; p < want.size(); ++p) {
          // Stops at the first wrong pixel instead of reporting each one.
          ASSERT_EQ(Bits(offsets[p]), Bits(want[p]))
              << "pixel " << p << ": " << offsets[p] << " want " << want[p];
        }
      }
    }
  }
}

// With min_d 3 and max_d 2 no disparity can win: work() returns false, yet after finish() each
// pixel holds 2, which is min_d - 1, and offset 0, not the fill values.
TEST(SubpixelSearch, AnEmptyRangeHasNoOffsets) {
  std::vector<int> left(3 * 6 * 4, 50), right(3 * 6 * 4, 60);
  packed_image first, second;
  ASSERT_TRUE(pack_rgb_image(6, 4, left.data(), &first));
  ASSERT_TRUE(pack_rgb_image(6, 4, right.data(), &second));
  std::vector<int> disp(24, -99);
  std::vector<double> offsets(24, -9.0);
  disparity_search search(best_search_kernel(), 6, 4, first.rgb.data(), first.grad.data(),
                          second.rgb.data(), second.grad.data(), 3, 2, 1, 0.9, 7, 2, disp.data());
  search.keep_offsets(offsets.data());
  EXPECT_FALSE(search.work());
  search.finish();
  EXPECT_EQ(disp, std::vector<int>(24, 2));
  EXPECT_EQ(offsets, std::vector<double>(24, 0.0));
}

TEST(WeightedMedianFractions, TheMediansPlaceWithinItsBin) {
  // One row of three pixels of one colour, radius 1: only the centre is treated. Its window
  // holds the disparities before, weighted 1 at the centre and ws beside it.
  const double ss = 2.0;
  // The spatial weight at distance 1, exp(-0.25) or about 0.779; with equal colours the colour
  // term is 1.
  const double ws = std::exp(-(1.0 / (ss * ss)));
  struct Case {
    const char* name;
    std::vector<int> before;
    int median;
    double want;
  };
  // The wanted value is median - 0.5 plus the share of the median's bin needed to reach half the
  // total weight. For 4, 4, 5 the total is 2.558 and half is 1.279; bin 4 holds 1.779, giving 3.5
  // + 0.719 = 4.219. For 5, 4, 5 the weight 1 in bin 4 is taken off first: 4.5 + 0.279 / 1.558 =
  // 4.679.
  const Case cases[] = {
      {"one disparity: its whole value", {4, 4, 4}, 4, 4.0},
      {"the centre's side holds more", {4, 4, 5}, 4, 3.5 + (0.5 * (1 + 2 * ws)) / (1 + ws)},
      {"the median above the centre's bin",
       {5, 4, 5},
       5,
       4.5 + (0.5 * (1 + 2 * ws) - 1) / (2 * ws)},
  };
  const std::vector<std::uint32_t> rgb(3, 0x204060u);
  // 0 marks the pixel to treat, 255 the consistent ones.
  const std::vector<int> occ = {255, 0, 255};
  thread_pool pool(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The map after the integer median: only the centre may differ from before.
    const std::vector<int> after = {c.before[0], c.median, c.before[2]};
    std::vector<double> values(3, -7.0);
    weighted_median_fractions(3, 1, rgb.data(), c.before.data(), occ.data(), after.data(), 0, 9, 1,
                              ss, 25.0, values.data(), pool);
    // A tolerance rather than equal bits, since the weights may be summed in another order than in
    // the table's formula.
    EXPECT_NEAR(values[1], c.want, 1e-12);
    // Consistent pixels are left as they are.
    EXPECT_EQ(values[0], -7.0);
    EXPECT_EQ(values[2], -7.0);
  }
}

}  // namespace
