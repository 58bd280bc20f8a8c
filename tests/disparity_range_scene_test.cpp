// The disparity range estimate on the shared Middlebury scenes: it covers at least 99.5 % of each
// scene's non-occluded true disparities, in a range at most 1.25 times the scene's ndisp wide,
// also for the swapped pair (image 2 against image 1), checked against image 1's truth negated,
// which spans the same depths.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "algorithms/disparity_range.h"
#include "util/thread_pool.h"
#include "algorithms/fast.h"
#include "depth/depth.h"
#include "gtest/gtest.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "util/c_array.h"

namespace {

// Uses EXPECT because ASSERT needs a function returning void; a failed load is recorded and the
// test goes on. The name is copied as the loader takes a mutable char pointer.
page_array<std::uint32_t> load_colors(const std::string& name, int* w, int* h) {
  int* raw = nullptr;
  std::string file = name;
  EXPECT_EQ(load_rgb_image(file.data(), &raw, w, h), 0) << name;
  c_array<int> image(raw);
  page_array<std::uint32_t> rgb;
  EXPECT_TRUE(pack_colors(*w, *h, image.get(), &rgb));
  return rgb;
}

TEST(EstimateDisparityRangeScenes, CoversMiddleburyTruthNarrowly) {
  const std::string root = std::string(SHARED_DATA_DIR) + "/middlebury2014Q/";
  struct stat info;
  if (stat(root.c_str(), &info) != 0) GTEST_SKIP() << "no Middlebury data at " << root;
  const char* const scenes[] = {"ArtL",       "Piano",   "PianoL",  "Playroom", "Playtable",
                                "PlaytableP", "Recycle", "Shelves", "Teddy"};
  for (const char* scene : scenes) {
    SCOPED_TRACE(scene);
    const std::string dir = root + scene + "/";
    int w = 0, h = 0, w2 = 0, h2 = 0, gw = 0, gh = 0, mw = 0, mh = 0;
    const page_array<std::uint32_t> rgb1 = load_colors(dir + "im0.png", &w, &h);
    const page_array<std::uint32_t> rgb2 = load_colors(dir + "im1.png", &w2, &h2);
    // The estimate takes a single width and height for both images, so the two must agree.
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    calibration calib;
    ASSERT_EQ(read_calibration((dir + "calib.txt").c_str(), &calib), "");
    float* truth_raw = nullptr;
    read_pfm_into_float_arr((dir + "disp0GT.pfm").c_str(), &gw, &gh, &truth_raw);
    c_array<float> truth(truth_raw);
    int* mask_raw = nullptr;
    std::string mask_name = dir + "mask0nocc.png";
    ASSERT_EQ(load_image(mask_name.data(), &mask_raw, &mw, &mh), 0);
    c_array<int> mask(mask_raw);
    ASSERT_EQ(gw, w);
    ASSERT_EQ(mw, w);

    for (bool swapped : {false, true}) {
      SCOPED_TRACE(swapped ? "swapped" : "as given");
      int lo = 0, hi = 0;
      thread_pool pool(4);
      ASSERT_EQ(estimate_disparity_range(w, h, swapped ? rgb2.data() : rgb1.data(),
                                         swapped ? rgb1.data() : rgb2.data(), pool, &lo, &hi),
                "");
      // Both ends belong to the range, hence the + 1. A scene with ndisp 64 allows at most 80
      // disparities.
      EXPECT_LE(hi - lo + 1, 1.25 * calib.ndisp) << lo << " .. " << hi;
      // Turns the swapped pair's range into image 1's terms. Negating reverses the order, so the
      // ends are exchanged first: -70 .. -5 becomes 5 .. 70.
      if (swapped) std::swap(lo, hi), lo = -lo, hi = -hi;
      long long scored = 0, inside = 0;
      for (std::size_t p = 0; p < elems(w, h); ++p) {
        // Scores only pixels that the mask marks 255 and whose true disparity is known, which a
        // finite value shows.
        if (mask[p] != 255 || !std::isfinite(truth[p])) continue;
        ++scored;
        // The truth is fractional and the bounds are whole, so 70.3 lies outside a range that ends
        // at 70.
        if (truth[p] >= lo && truth[p] <= hi) ++inside;
      }
      // Guards the division below and keeps a scene without scored pixels from passing.
      ASSERT_GT(scored, 0);
      // 1990 of 2000 pixels is exactly 99.5 and passes, while 1989 fails.
      EXPECT_GE(100.0 * inside / scored, 99.5) << lo << " .. " << hi;
    }
  }
}

}  // namespace
