// Tests of the left-right consistency check and the filling of inconsistent pixels.
#include <gtest/gtest.h>

#include <vector>

#include "algorithms/algorithms.h"

namespace {

TEST(DetectOcclusion, MarksConsistentPixels) {
  const int K = 255;
  const std::vector<int> five = {0, 0, 0, 0, 0, 5};
  struct Case {
    const char* name;
    int w, h;
    std::vector<int> disp, other;
    int min_d, max_d, tol;
    std::vector<int> want;
  };
  const Case cases[] = {
      // Column 0 with d = 2 and column 1 with d = 3 point left of the image; the other map's
      // out-of-range 9 at column 3 is never looked up.
      {"partner left of the image", 4, 1, {2, 3, 1, 1}, {-1, -1, 0, 9}, 0, 3, 0, {0, 0, K, 0}},
      {"partner right of the image", 3, 1, {-1, -3, 0}, {0, 1, 0}, -3, 0, 0, {K, 0, K}},
      {"tolerance 0 needs exactly -d", 3, 1, {0, 1, 1}, {0, -2, 0}, 0, 2, 0, {K, 0, 0}},
      // Column 5 with d = 5 looks up column 0 of the other map.
      {"tol 1: 5 and -4 pass", 6, 1, five, {-4, 0, 0, 0, 0, 0}, 0, 5, 1, {0, K, K, K, K, K}},
      {"tol 1: 5 and -3 fail", 6, 1, five, {-3, 0, 0, 0, 0, 0}, 0, 5, 1, {0, K, K, K, K, 0}},
      {"tol 1: 5 and -6 pass", 6, 1, five, {-6, 0, 0, 0, 0, 0}, 0, 6, 1, {0, K, K, K, K, K}},
      {"negative tolerance marks everything 0", 3, 1, {0, 0, 0}, {0, 0, 0}, 0, 0, -1, {0, 0, 0}},
      {"lookups stay in their own row", 2, 2, {0, 1, 0, 1}, {-1, 0, 0, -1}, 0, 1, 0, {0, K, K, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> disp = c.disp, other = c.other;
    // Whatever the map held before, only 0 and 255 come out.
    std::vector<int> occ(disp.size(), 7);
    detect_occlusion(c.w, c.h, disp.data(), other.data(), c.min_d, c.max_d, c.tol, occ.data());
    EXPECT_EQ(occ, c.want);
    EXPECT_EQ(disp, c.disp);
    EXPECT_EQ(other, c.other);
  }
}

TEST(DetectOcclusionDeathTest, DisparityOutsideItsRange) {
  std::vector<int> occ(3);
  std::vector<int> disp = {0, 3, 0}, other = {0, 0, 0};
  EXPECT_DEATH(detect_occlusion(3, 1, disp.data(), other.data(), 0, 2, 1, occ.data()),
               "FATAL ERROR in detect_occlusion");
  // Every pixel is range-tested, even one whose partner lies outside the image.
  std::vector<int> low = {0, 0, -1};
  EXPECT_DEATH(detect_occlusion(3, 1, low.data(), other.data(), 0, 2, 1, occ.data()),
               "FATAL ERROR in detect_occlusion");
  // The other map is tested where it is looked up: column 1 - 1 = 0 holds 1, outside [-2, 0].
  std::vector<int> d1 = {2, 1, 2}, bad_other = {1, 0, 0};
  EXPECT_DEATH(detect_occlusion(3, 1, d1.data(), bad_other.data(), 0, 2, 1, occ.data()),
               "FATAL ERROR in detect_occlusion");
}

TEST(FillOcclusion, NearestConsistentPixelsOfTheRow) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<int> disp, occ;
    int min_d, max_d;
    std::vector<int> want_lr, want_rl;
  };
  const int K = 255;
  // clang-format off
  const Case cases[] = {
      {"7 at column 2, 4 at column 4", 7, 1,
       {1, 1, 7, 1, 4, 1, 1}, {0, 0, K, 0, K, 0, 0}, 0, 9,
       {7, 7, 7, 4, 4, 4, 4}, {7, 7, 7, 7, 4, 4, 4}},
      {"row without a consistent pixel", 4, 1,
       {3, 5, 2, 8}, {0, 0, 0, 0}, -2, 9,
       {-2, -2, -2, -2}, {9, 9, 9, 9}},
      {"width 1", 1, 2,
       {5, 6}, {0, K}, 1, 8,
       {1, 6}, {8, 6}},
      {"equal candidates fill the run", 5, 1,
       {3, 0, 0, 0, 3}, {K, 0, 0, 0, K}, 0, 9,
       {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}},
      {"rows are independent", 3, 2,
       {2, 9, 9, 9, 9, 6}, {K, 0, 0, 0, 0, K}, 0, 9,
       {2, 2, 2, 6, 6, 6}, {2, 2, 2, 6, 6, 6}},
      {"fully consistent row is unchanged", 3, 1,
       {4, 1, 3}, {K, K, K}, 0, 9,
       {4, 1, 3}, {4, 1, 3}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> disp = c.disp, occ = c.occ;
    fill_occlusion_left_right(c.w, c.h, disp.data(), occ.data(), c.min_d, c.max_d);
    EXPECT_EQ(disp, c.want_lr) << "left-right";
    EXPECT_EQ(occ, c.occ);
    disp = c.disp;
    fill_occlusion_right_left(c.w, c.h, disp.data(), occ.data(), c.min_d, c.max_d);
    EXPECT_EQ(disp, c.want_rl) << "right-left";
    EXPECT_EQ(occ, c.occ);
  }
}

}  // namespace
