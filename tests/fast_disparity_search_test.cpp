// The fast disparity search against the plain one, byte for byte, for every kernel and thread
// count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/both_disparity_maps_search.h"
#include "algorithms/disparity_search.h"
#include "algorithms/fast.h"
#include "tests/fast_wrappers.h"
#include "tests/photo_like_pair.h"

namespace {

enum class scene { noise, shifted, uniform, periodic, flat, step, photo, photo_swapped };

// An RGB pair: random samples, a textured image and its copy shifted by `shift` columns, one
// uniform colour, a texture that repeats every 4 columns (equal costs at several disparities),
// two flat images (below), or the photo-like pair of tests/photo_like_pair.h (left and right, or
// right and left, as the search of the second map takes them).
void make_pair(scene kind, int w, int h, int shift, unsigned seed, std::vector<int>* left,
               std::vector<int>* right) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> sample(0, 255);
  const std::size_t n = static_cast<std::size_t>(w) * h;
  left->assign(3 * n, 0);
  right->assign(3 * n, 0);
  switch (kind) {
    case scene::photo:
      make_photo_like_pair(w, h, seed, left, right);
      break;
    case scene::photo_swapped:
      make_photo_like_pair(w, h, seed, right, left);
      break;
    case scene::noise:
      for (int& v : *left) v = sample(rng);
      for (int& v : *right) v = sample(rng);
      break;
    case scene::shifted: {
      // The right image sees column j of the left image at column j - shift, plus a little noise.
      std::vector<int> wide(3 * static_cast<std::size_t>(w + shift) * h);
      for (int& v : wide) v = sample(rng) / 4 * 4;
      std::uniform_int_distribution<int> noise(0, 3);
      for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
          for (int c = 0; c < 3; ++c) {
            const std::size_t p = 3 * (static_cast<std::size_t>(i) * w + j) + c;
            (*left)[p] = wide[3 * (static_cast<std::size_t>(i) * (w + shift) + j + shift) + c];
            (*right)[p] =
                wide[3 * (static_cast<std::size_t>(i) * (w + shift) + j) + c] + noise(rng);
          }
        }
      }
      break;
    }
    case scene::uniform:
      for (std::size_t k = 0; k < 3 * n; ++k) (*left)[k] = (*right)[k] = k % 3 == 0 ? 90 : 40;
      break;
    case scene::flat:
      // Two colours one apart: every cost inside the image is the same inexact third, so window
      // sums of equal windows differ only by the rounding of where they are taken.
      for (std::size_t k = 0; k < 3 * n; ++k) {
        (*left)[k] = k % 3 == 0 ? 91 : 40;
        (*right)[k] = k % 3 == 0 ? 90 : 40;
      }
      break;
    case scene::step:
      // The same, but the left half of the right image is far off: a pixel on the right matches
      // small disparities at one equal cost (up to rounding) and large ones at a higher cost.
      for (std::size_t k = 0; k < 3 * n; ++k) {
        const bool left_half = static_cast<int>((k / 3) % static_cast<std::size_t>(w)) < w / 2;
        (*left)[k] = k % 3 == 0 ? 91 : 40;
        (*right)[k] = k % 3 == 0 ? (left_half ? 60 : 90) : 40;
      }
      break;
    case scene::periodic: {
      int tile[4][3];
      for (auto& px : tile) {
        for (int& v : px) v = sample(rng);
      }
      for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
          for (int c = 0; c < 3; ++c) {
            const std::size_t p = 3 * (static_cast<std::size_t>(i) * w + j) + c;
            (*left)[p] = (*right)[p] = tile[j % 4][c];
          }
        }
      }
      break;
    }
  }
}

struct search_case {
  const char* name;
  scene kind;
  int w, h, min_d, max_d, radius;
  double alpha, max_cost_color, max_cost_gradient;
};

const search_case kSearchCases[] = {
    {"width 2", scene::noise, 2, 5, -1, 1, 1, 0.9, 7, 2},
    {"width 3, radius 0", scene::noise, 3, 4, 0, 3, 0, 0.9, 7, 2},
    {"one row", scene::shifted, 19, 1, -2, 9, 2, 0.9, 7, 2},
    {"odd size, mixed range", scene::shifted, 17, 13, -5, 9, 2, 0.9, 7, 2},
    {"radius larger than the image", scene::shifted, 9, 7, -3, 4, 20, 0.9, 7, 2},
    {"negative range", scene::noise, 15, 9, -12, -2, 1, 0.9, 7, 2},
    {"range wider than the image", scene::shifted, 21, 11, 0, 30, 3, 0.9, 7, 2},
    {"no partner inside, positive", scene::noise, 10, 6, 12, 20, 1, 0.9, 7, 2},
    {"no partner inside, negative", scene::noise, 10, 6, -25, -10, 1, 0.9, 7, 2},
    {"one disparity", scene::shifted, 12, 8, 3, 3, 2, 0.9, 7, 2},
    {"empty range", scene::noise, 12, 8, 4, 3, 2, 0.9, 7, 2},
    {"alpha 0", scene::shifted, 23, 9, -4, 12, 2, 0.0, 7, 2},
    {"alpha 1", scene::shifted, 23, 9, -4, 12, 2, 1.0, 7, 2},
    {"negative truncations", scene::shifted, 14, 9, -3, 10, 1, 0.9, -3, -1},
    {"alpha outside 0..1", scene::shifted, 14, 9, -3, 10, 1, 2.5, 7, 2},
    {"truncations far above every cost", scene::shifted, 14, 9, -3, 10, 1, 0.9, 1e30, 1e30},
    {"subnormal costs", scene::shifted, 14, 9, -3, 10, 2, 0.5, 1e-310, 4e-320},
    // Costs up to 100 * 1e30, which rounds above 1e32: no disparity may win some pixels.
    {"costs at the 1e32 bar, radius 0", scene::shifted, 14, 9, -3, 10, 0, 1e30, 0, 100},
    {"costs at the 1e32 bar, radius 1", scene::shifted, 14, 9, -3, 10, 1, 1e30, 0, 100},
    {"uniform pair: ties everywhere", scene::uniform, 13, 7, 0, 11, 1, 0.9, 7, 2},
    {"uniform pair, radius 0", scene::uniform, 13, 7, -3, 5, 0, 0.9, 7, 2},
    {"periodic texture: equal costs 4 apart", scene::periodic, 29, 6, -9, 17, 1, 0.9, 70, 20},
    {"flat pair: window sums equal up to rounding", scene::flat, 61, 40, -5, 20, 3, 0.9, 7, 2},
    {"step pair: near ties below a worse best", scene::step, 61, 40, 0, 30, 3, 0.9, 7, 2},
    {"several blocks, partial last block", scene::shifted, 40, 30, -7, 25, 4, 0.9, 7, 2},
    {"photo-like pair: flat regions, repeated texture, occlusions", scene::photo, 96, 64, 0, 15, 2,
     0.9, 7, 2},
    {"photo-like pair, second image", scene::photo_swapped, 96, 64, -15, 0, 2, 0.9, 7, 2},
    {"photo-like pair, radius 9", scene::photo, 80, 50, 0, 20, 9, 0.9, 7, 2},
    // More groups of 16 disparities than workers: every worker takes several, each row of the
    // shared bests passing from group to group in increasing disparity.
    {"many groups: ties across groups", scene::uniform, 150, 20, -70, 70, 1, 0.9, 7, 2},
    {"many groups, photo-like pair", scene::photo, 160, 48, 0, 100, 2, 0.9, 7, 2},
    // 2 radius + 2 rows of a pass would take more than 16 MB: the two-row mode.
    {"tall image, large radius", scene::shifted, 600, 900, -2, 6, 440, 0.9, 7, 2},
};

TEST(ComputeDisparityMapFast, MatchesPlainSearchForEveryKernelAndThreadCount) {
  for (const search_case& c : kSearchCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> left, right;
    make_pair(c.kind, c.w, c.h, 4, 12345u + static_cast<unsigned>(c.w * 31 + c.h), &left, &right);
    std::vector<int> want(static_cast<std::size_t>(c.w) * c.h, 7);
    compute_disparity_map(c.w, c.h, left.data(), right.data(), c.min_d, c.max_d, c.radius, c.alpha,
                          c.max_cost_color, c.max_cost_gradient, want.data());
    for (search_kernel kernel :
         {search_kernel::portable, search_kernel::avx2, search_kernel::avx512}) {
      if (!search_kernel_supported(kernel)) continue;
      for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", " +
                     std::to_string(threads) + " threads");
        std::vector<int> got(want.size(), -99);
        compute_disparity_map_fast(kernel, c.w, c.h, left.data(), right.data(), c.min_d, c.max_d,
                                   c.radius, c.alpha, c.max_cost_color, c.max_cost_gradient,
                                   got.data(), threads);
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST(ComputeDisparityMapFast, WorkersClaimingGroupsInAnyOrderKeepTheTieBreak) {
  // Two workers take groups of disparities as they come free, so which worker searched which
  // group changes from run to run. Where costs tie across groups, the answer must still be the
  // largest disparity of the lowest cost, whoever found it.
  const search_case cases[] = {
      {"uniform pair", scene::uniform, 200, 150, -40, 40, 1, 0.9, 7, 2},
      {"periodic texture", scene::periodic, 200, 150, -37, 50, 2, 0.9, 70, 20},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> left, right;
    make_pair(c.kind, c.w, c.h, 0, 5u, &left, &right);
    std::vector<int> want(static_cast<std::size_t>(c.w) * c.h);
    compute_disparity_map(c.w, c.h, left.data(), right.data(), c.min_d, c.max_d, c.radius, c.alpha,
                          c.max_cost_color, c.max_cost_gradient, want.data());
    for (int run = 0; run < 12; ++run) {
      std::vector<int> got(want.size(), -99);
      compute_disparity_map_fast(c.w, c.h, left.data(), right.data(), c.min_d, c.max_d, c.radius,
                                 c.alpha, c.max_cost_color, c.max_cost_gradient, got.data(), 2);
      ASSERT_EQ(got, want) << "run " << run;
    }
  }
}

TEST(BothDisparityMapsSearch, PhotoLikePairAsTolvaneRunsIt) {
  // Both maps of the photo-like pair searched at once, then the left-right check: the maps and
  // the occlusion maps are those of the plain search.
  const int w = 96, h = 64, max_d = 40;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<int> left, right;
  make_photo_like_pair(w, h, 3u, &left, &right);
  std::vector<int> want1(n), want2(n), want_occ1(n), want_occ2(n);
  compute_disparity_map(w, h, left.data(), right.data(), 0, max_d, 2, 0.9, 7, 2, want1.data());
  compute_disparity_map(w, h, right.data(), left.data(), -max_d, 0, 2, 0.9, 7, 2, want2.data());
  detect_occlusion(w, h, want1.data(), want2.data(), 0, max_d, 0, want_occ1.data());
  detect_occlusion(w, h, want2.data(), want1.data(), -max_d, 0, 0, want_occ2.data());
  packed_image first, second;
  ASSERT_TRUE(pack_rgb_image(w, h, left.data(), &first));
  ASSERT_TRUE(pack_rgb_image(w, h, right.data(), &second));
  for (search_kernel kernel :
       {search_kernel::portable, search_kernel::avx2, search_kernel::avx512}) {
    if (!search_kernel_supported(kernel)) continue;
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", " +
                   std::to_string(threads) + " threads");
      std::vector<int> got1(n, -99), got2(n, -99), occ1(n), occ2(n);
      {
        thread_pool pool(threads);
        both_disparity_maps_search search(pool, w, h, first.rgb.data(), second.rgb.data(), 0,
                                          max_d, 2, 0.9, 7, 2, got1.data(), got2.data(), false,
                                          kernel);
        // Each map is told of once, possibly both at once from two threads, and is complete
        // when it is.
        std::atomic<int> done[3] = {0, 0, 0};
        std::vector<int> seen1, seen2;
        search.run([&](int map) {
          ++done[map < 1 || map > 2 ? 0 : map];
          (map == 1 ? seen1 : seen2) = map == 1 ? got1 : got2;
        });
        EXPECT_EQ(done[0].load(), 0);
        EXPECT_EQ(done[1].load(), 1);
        EXPECT_EQ(done[2].load(), 1);
        EXPECT_EQ(seen1, want1);
        EXPECT_EQ(seen2, want2);
      }
      detect_occlusion(w, h, got1.data(), got2.data(), 0, max_d, 0, occ1.data());
      detect_occlusion(w, h, got2.data(), got1.data(), -max_d, 0, 0, occ2.data());
      EXPECT_EQ(got1, want1);
      EXPECT_EQ(got2, want2);
      EXPECT_EQ(occ1, want_occ1);
      EXPECT_EQ(occ2, want_occ2);
    }
  }
}

TEST(BothDisparityMapsSearch, AnEmptyRangeCompletesBothMapsAtOnce) {
  std::vector<int> left, right;
  make_pair(scene::noise, 12, 8, 0, 3u, &left, &right);
  packed_image first, second;
  ASSERT_TRUE(pack_rgb_image(12, 8, left.data(), &first));
  ASSERT_TRUE(pack_rgb_image(12, 8, right.data(), &second));
  for (int threads : {1, 3}) {
    thread_pool pool(threads);
    std::vector<int> got1(96, -99), got2(96, -99);
    both_disparity_maps_search search(pool, 12, 8, first.rgb.data(), second.rgb.data(), 4, 3, 2,
                                      0.9, 7, 2, got1.data(), got2.data(), false);
    std::vector<int> done;
    search.run([&](int map) { done.push_back(map); });
    EXPECT_EQ(done, (std::vector<int>{1, 2})) << threads << " threads";
    EXPECT_EQ(got1, std::vector<int>(96, 3));
    EXPECT_EQ(got2, std::vector<int>(96, -4));  // image 2 over [-3, -4]
  }
}

TEST(BothDisparityMapsSearch, StopOrFailureEndsTheRunWithoutTellingOfAMap) {
  // A stop requested, or a failure thrown, by whoever watches the progress of either map ends
  // the run before either map is complete: run() returns (or rethrows) once every worker has
  // stopped, tells of no map, and the pool goes on working. A failure of map_done itself reaches
  // the caller too.
  enum class ending { stop_before, stop_from_progress, failure_from_progress, failure_of_map_done };
  const struct {
    const char* name;
    ending how;
  } cases[] = {{"stop before the run", ending::stop_before},
               {"stop from a progress report", ending::stop_from_progress},
               {"failure from a progress report", ending::failure_from_progress},
               {"failure of map_done", ending::failure_of_map_done}};
  const int w = 160, h = 120, max_d = 90;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<int> left, right;
  make_photo_like_pair(w, h, 9u, &left, &right);
  packed_image first, second;
  ASSERT_TRUE(pack_rgb_image(w, h, left.data(), &first));
  ASSERT_TRUE(pack_rgb_image(w, h, right.data(), &second));
  for (const auto& c : cases) {
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      thread_pool pool(threads);
      std::stop_source stop;
      if (c.how == ending::stop_before) stop.request_stop();
      auto watch = [&](double fraction) {
        if (fraction <= 0) return;
        if (c.how == ending::stop_from_progress) stop.request_stop();
        if (c.how == ending::failure_from_progress) throw std::runtime_error("progress");
      };
      std::vector<int> got1(n), got2(n);
      both_disparity_maps_search search(pool, w, h, first.rgb.data(), second.rgb.data(), 0, max_d,
                                        2, 0.9, 7, 2, got1.data(), got2.data(), watch, watch);
      search.progress1()->show();
      search.progress2()->show();
      std::atomic<int> told{0};
      auto map_done = [&](int) {
        ++told;
        if (c.how == ending::failure_of_map_done) throw std::runtime_error("map_done");
      };
      switch (c.how) {
        case ending::stop_before:
        case ending::stop_from_progress:
          EXPECT_NO_THROW(search.run(map_done, stop.get_token()));
          EXPECT_EQ(told.load(), 0);
          break;
        case ending::failure_from_progress:
          EXPECT_THROW(search.run(map_done, stop.get_token()), std::runtime_error);
          EXPECT_EQ(told.load(), 0);
          break;
        case ending::failure_of_map_done:
          EXPECT_THROW(search.run(map_done, stop.get_token()), std::runtime_error);
          // The first map told of fails; the other may have been complete at the same moment.
          EXPECT_GE(told.load(), 1);
          EXPECT_LE(told.load(), 2);
          break;
      }
      std::atomic<int> after{0};
      pool.parallel_for(16, [&](int, std::size_t) { ++after; });
      EXPECT_EQ(after.load(), 16);
    }
  }
}

TEST(DisparitySearch, WorkersJoiningAtAnyTimeGiveThePlainMap) {
  // tolvane's second worker joins a map's search once its own map is done, however far the
  // search has got; a worker that comes after finish() has begun does nothing.
  std::vector<int> left, right;
  make_pair(scene::periodic, 120, 90, 0, 5u, &left, &right);
  const int w = 120, h = 90, min_d = -37, max_d = 60;
  std::vector<int> want(static_cast<std::size_t>(w) * h);
  compute_disparity_map(w, h, left.data(), right.data(), min_d, max_d, 2, 0.9, 70, 20, want.data());
  packed_image first, second;
  ASSERT_TRUE(pack_rgb_image(w, h, left.data(), &first));
  ASSERT_TRUE(pack_rgb_image(w, h, right.data(), &second));
  for (int delay_us : {0, 200, 500, 1000, 2000, 4000, 8000}) {
    SCOPED_TRACE("second worker after " + std::to_string(delay_us) + " us");
    std::vector<int> got(want.size(), -99);
    disparity_search search(best_search_kernel(), w, h, first.rgb.data(), first.grad.data(),
                            second.rgb.data(), second.grad.data(), min_d, max_d, 2, 0.9, 70, 20,
                            got.data());
    // Exactly one of the workers, the last to end, says the map is complete.
    bool early_completed = false;
    std::thread early([&] { early_completed = search.work(); });
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    const bool late_completed = search.work();
    early.join();
    EXPECT_NE(early_completed, late_completed);
    search.finish();
    EXPECT_FALSE(search.work());
    EXPECT_EQ(got, want);
  }
}

TEST(DisparitySearch, AnEmptyRangeLeavesNothingWon) {
  std::vector<int> left, right;
  make_pair(scene::noise, 12, 8, 0, 3u, &left, &right);
  packed_image first, second;
  ASSERT_TRUE(pack_rgb_image(12, 8, left.data(), &first));
  ASSERT_TRUE(pack_rgb_image(12, 8, right.data(), &second));
  std::vector<int> got(96, -99);
  compute_disparity_map_fast_packed(best_search_kernel(), 12, 8, first, second, 4, 3, 2, 0.9, 7, 2,
                                    got.data(), 2);
  EXPECT_EQ(got, std::vector<int>(96, 3));
}

TEST(ComputeDisparityMapFast, BothDirectionsOfARunMatch) {
  // The driver's two calls: image 1 over [0, 12], image 2 over [-12, 0], with the best kernel.
  std::vector<int> left, right;
  make_pair(scene::shifted, 37, 21, 5, 99u, &left, &right);
  const int w = 37, h = 21;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "image 1" : "image 2");
    int* first = pass == 0 ? left.data() : right.data();
    int* second = pass == 0 ? right.data() : left.data();
    const int lo = pass == 0 ? 0 : -12, hi = pass == 0 ? 12 : 0;
    std::vector<int> want(static_cast<std::size_t>(w) * h), got(want.size());
    compute_disparity_map(w, h, first, second, lo, hi, 3, 0.9, 7, 2, want.data());
    compute_disparity_map_fast(w, h, first, second, lo, hi, 3, 0.9, 7, 2, got.data(), 2);
    EXPECT_EQ(got, want);
  }
}

TEST(ComputeDisparityMapFast, SamplesOutsideBytesStillMatch) {
  // Samples that do not fit a byte take the plain search.
  std::vector<int> left, right;
  make_pair(scene::noise, 9, 5, 0, 7u, &left, &right);
  left[4] = 300;
  right[10] = -20;
  std::vector<int> want(45), got(45);
  compute_disparity_map(9, 5, left.data(), right.data(), -2, 3, 1, 0.9, 7, 2, want.data());
  compute_disparity_map_fast(9, 5, left.data(), right.data(), -2, 3, 1, 0.9, 7, 2, got.data(), 2);
  EXPECT_EQ(got, want);
}

}  // namespace

TEST(NormalizeImageFast, MatchesNormalizeImage) {
  // The table covers minimum - 1 .. maximum; anything else, and ranges too wide for a table,
  // takes the plain function value by value.
  struct normalize_case {
    const char* name;
    int minimum, maximum;
  };
  const normalize_case cases[] = {
      {"a search range", 0, 230},
      {"a negative range", -230, 0},
      {"one value", 7, 7},
      {"bounds the wrong way round", 9, 3},
      {"wider than the table", -100000, 100000},
  };
  for (const normalize_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> values;
    for (int v = c.minimum - 3; v <= c.minimum + 3; ++v) values.push_back(v);
    for (int v = c.maximum - 3; v <= c.maximum + 3; ++v) values.push_back(v);
    std::mt19937 rng(5u);
    std::uniform_int_distribution<int> inside(std::min(c.minimum, c.maximum) - 1,
                                              std::max(c.minimum, c.maximum));
    for (int k = 0; k < 200; ++k) values.push_back(inside(rng));
    std::vector<int> want(values.size()), got(values.size(), -7);
    normalize_image(values.data(), want.data(), static_cast<int>(values.size()), c.minimum,
                    c.maximum);
    normalize_image_fast(values.data(), got.data(), values.size(), c.minimum, c.maximum);
    EXPECT_EQ(got, want);
    // As a PNG map holds them: the low byte of each level.
    std::vector<unsigned char> bytes(values.size(), 7), want_bytes(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      want_bytes[k] = static_cast<unsigned char>(want[k]);
    }
    normalize_image_fast(values.data(), bytes.data(), values.size(), c.minimum, c.maximum);
    EXPECT_EQ(bytes, want_bytes);
  }
}

TEST(FillOcclusionFast, MatchesBothFillFunctions) {
  // Occlusion values 0 and 255 as the check makes them, and others: a value that is neither is
  // filled and also serves as a neighbour, in whatever state the left-to-right pass has left it.
  struct fill_case {
    const char* name;
    int w, h;
    int percent_consistent;
    bool odd_values;
  };
  const fill_case cases[] = {
      {"mostly consistent", 40, 12, 80, false}, {"mostly inconsistent", 40, 12, 10, false},
      {"nothing consistent", 9, 3, 0, false},   {"width 1", 1, 20, 50, false},
      {"other values", 33, 9, 40, true},        {"many rows", 21, 70, 60, false},
  };
  for (const fill_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
    std::mt19937 rng(static_cast<unsigned>(c.w * 7 + c.h));
    std::uniform_int_distribution<int> percent(0, 99), disparity(-20, 20), odd(1, 254);
    std::vector<int> occ(n), disp(n);
    for (std::size_t p = 0; p < n; ++p) {
      occ[p] = percent(rng) < c.percent_consistent ? 255 : 0;
      if (c.odd_values && percent(rng) < 25) occ[p] = odd(rng);
      disp[p] = disparity(rng);
    }
    for (bool larger : {false, true}) {
      std::vector<int> want = disp;
      if (larger) {
        fill_occlusion_right_left(c.w, c.h, want.data(), occ.data(), -20, 20);
      } else {
        fill_occlusion_left_right(c.w, c.h, want.data(), occ.data(), -20, 20);
      }
      for (int threads : {1, 2, 3, 8}) {
        thread_pool pool(threads);
        std::vector<int> got = disp;
        fill_occlusion_fast(c.w, c.h, got.data(), occ.data(), larger ? 20 : -20, larger, pool);
        EXPECT_EQ(got, want) << (larger ? "right-left, " : "left-right, ") << threads << " threads";
      }
    }
  }
}

TEST(DetectOcclusionFast, MatchesTheCheckForAnyThreadCount) {
  // Maps whose disparities agree, disagree by one or more, or point outside the other image,
  // for tolerances 0, 1 and 3, over more rows than one thread's share.
  const int w = 37, h = 50, min_d = -4, max_d = 9;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::mt19937 rng(11u);
  std::uniform_int_distribution<int> in_range(min_d, max_d), jitter(-2, 2);
  std::vector<int> disp(n), other(n);
  for (std::size_t p = 0; p < n; ++p) disp[p] = in_range(rng);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      // Mostly the negation of a disparity of the first map, sometimes off by a little.
      const int d = disp[static_cast<std::size_t>(i) * w + j];
      other[static_cast<std::size_t>(i) * w + j] =
          std::clamp(-d + jitter(rng) * (j % 3 == 0), -max_d, -min_d);
    }
  }
  for (int tol : {0, 1, 3}) {
    std::vector<int> want(n, 7);
    detect_occlusion(w, h, disp.data(), other.data(), min_d, max_d, tol, want.data());
    for (int threads : {1, 2, 3, 8}) {
      thread_pool pool(threads);
      std::vector<int> got(n, 7);
      detect_occlusion_fast(w, h, disp.data(), other.data(), min_d, max_d, tol, got.data(), pool);
      EXPECT_EQ(got, want) << "tolerance " << tol << ", " << threads << " threads";
    }
  }
}

TEST(DetectOcclusionFastDeathTest, DisparityOutsideItsRangeFailsAsThePlainCheck) {
  std::vector<int> disp(3 * 40, 0), other(3 * 40, 0), occ(3 * 40);
  disp[3 * 33 + 1] = 3;  // outside [0, 2], on a row of a later share
  EXPECT_DEATH(
      {
        thread_pool pool(3);
        detect_occlusion_fast(3, 40, disp.data(), other.data(), 0, 2, 1, occ.data(), pool);
      },
      "FATAL ERROR in detect_occlusion");
  disp[3 * 33 + 1] = 1;
  other[3 * 33] = 1;  // looked up by column 1 - 1 = 0, outside [-2, 0]
  EXPECT_DEATH(
      {
        thread_pool pool(3);
        detect_occlusion_fast(3, 40, disp.data(), other.data(), 0, 2, 1, occ.data(), pool);
      },
      "FATAL ERROR in detect_occlusion");
}
