// The library interface (include/stereo_toolkit/stereo.h) against the plain functions composed as
// the programs compose them, and against the programs themselves: their maps, raw PFM files
// and messages.
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "algorithms/algorithms.h"
#include "gtest/gtest.h"
#include "jpeg/jpeg_io.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "stereo_toolkit/stereo.h"
#include "tests/program_runner.h"
#include "util/c_array.h"

namespace {

// A textured pair of width x height: the right image is the left one seen `shift` columns
// further, with fresh texture entering at its right border.
struct test_pair {
  // Both images hold 8-bit samples, three per pixel, row after row; textured_pair always gives
  // them the same size.
  stereo::rgb_image left, right;
};

// One random scene of width + shift columns is cut twice, so the pair matches exactly wherever
// both images see the scene. With width 9 and shift 1 the scene has 10 columns: left shows columns
// 0 .. 8 and right 1 .. 9, so right column j equals left column j + 1, and right column 8 occurs
// nowhere in left. A shift of 0 gives two equal images. The seed fixes the texture, so cases with
// the same size, shift and seed run on the same pair.
test_pair textured_pair(int width, int height, int shift, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> sample(0, 255);
  const int wide = width + shift;
  // The cast comes first in the product, so that the size is computed in std::size_t and not in
  // int.
  std::vector<std::uint8_t> scene(3 * static_cast<std::size_t>(wide) * height);
  // The distribution draws ints because std::uniform_int_distribution is not defined for 8-bit
  // types; the range 0 .. 255 makes the cast lossless.
  for (std::uint8_t& v : scene) v = static_cast<std::uint8_t>(sample(rng));
  test_pair pair;
  for (stereo::rgb_image* image : {&pair.left, &pair.right}) {
    image->width = width;
    image->height = height;
    image->data.resize(3 * static_cast<std::size_t>(width) * height);
  }
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      for (int c = 0; c < 3; ++c) {
        const std::size_t k = 3 * (static_cast<std::size_t>(i) * width + j) + c;
        pair.left.data[k] = scene[3 * (static_cast<std::size_t>(i) * wide + j) + c];
        // Only the column offset differs from the line above; j + shift is at most width - 1 +
        // shift, the last column of the scene, so the read stays inside its row.
        pair.right.data[k] = scene[3 * (static_cast<std::size_t>(i) * wide + j + shift) + c];
      }
    }
  }
  return pair;
}

// Widens the bytes to int, the sample type that the plain functions and write_rgb_image take.
std::vector<int> samples_of(const stereo::rgb_image& image) {
  return std::vector<int>(image.data.begin(), image.data.end());
}

// Widens an 8-bit map to int so that it compares directly with the int arrays of the plain
// functions and of load_gray.
std::vector<int> levels_of(const stereo::gray_image& image) {
  return std::vector<int>(image.data.begin(), image.data.end());
}

// The range is the one thing match has no default for; every other parameter keeps the library's
// default until the caller changes it.
stereo::match_params params_with_range(int min_d, int max_d) {
  stereo::match_params params;
  params.min_disparity = min_d;
  params.max_disparity = max_d;
  return params;
}

// The parameters of the bundled example's tolvane_input.txt, with the range given.
stereo::match_params example_params(int min_d, int max_d) {
  // With the range 0 .. 5 these values are also the ones in the entries list of
  // ApiParams.RefusedWithTheProgramsMessages. Keep the two in step, so that the entry a case
  // replaces is the only difference between the library's call and the program's file.
  stereo::match_params params = params_with_range(min_d, max_d);
  params.radius = 4;
  params.alpha = 0.9;
  params.truncation_color = 7;
  params.truncation_gradient = 2;
  params.disparity_tolerance = 0;
  params.radius_smooth = 9;
  params.sigma_space = 9;
  params.sigma_color = 25.5;
  return params;
}

// tolvane's run composed of the plain functions.
struct plain_maps {
  // Disparity (d) and occlusion (o) maps of image 1, the left one, and image 2, the right one, one
  // int per pixel.
  std::vector<int> d1, d2, o1, o2;
};

// The reference result for stereo::match. Both ends of the range must be set, since they are read
// from their optionals without a check. The int copies of the images are local, so the pair stays
// as it was for the library's call.
plain_maps plain_match(const test_pair& pair, const stereo::match_params& p) {
  const int w = pair.left.width, h = pair.left.height;
  std::vector<int> I1 = samples_of(pair.left), I2 = samples_of(pair.right);
  // A match at disparity d seen from image 1 is one at -d seen from image 2, so the second range
  // is the first negated with its ends swapped: 0 .. 5 becomes -5 .. 0, and -3 .. 2 becomes -2 ..
  // 3.
  const int min1 = *p.min_disparity, max1 = *p.max_disparity, min2 = -max1, max2 = -min1;
  const std::size_t n = elems(w, h);
  plain_maps m{std::vector<int>(n), std::vector<int>(n), std::vector<int>(n), std::vector<int>(n)};
  compute_disparity_map(w, h, I1.data(), I2.data(), min1, max1, p.radius, p.alpha,
                        p.truncation_color, p.truncation_gradient, m.d1.data());
  // The same call with the images exchanged and the mirrored range gives image 2 its own map,
  // which the occlusion check needs as its counterpart.
  compute_disparity_map(w, h, I2.data(), I1.data(), min2, max2, p.radius, p.alpha,
                        p.truncation_color, p.truncation_gradient, m.d2.data());
  // Each detection reads both disparity maps, so both must run after the two maps are computed and
  // before either is filled. Filling d1 first would let image 2's check compare against filled
  // values instead of matched ones.
  detect_occlusion(w, h, m.d1.data(), m.d2.data(), min1, max1, p.disparity_tolerance, m.o1.data());
  detect_occlusion(w, h, m.d2.data(), m.d1.data(), min2, max2, p.disparity_tolerance, m.o2.data());
  // The fills change the disparity maps in place, guided by the occlusion maps. The direction
  // depends on the image: left to right for image 1, right to left for image 2.
  fill_occlusion_left_right(w, h, m.d1.data(), m.o1.data(), min1, max1);
  fill_occlusion_right_left(w, h, m.d2.data(), m.o2.data(), min2, max2);
  // Smoothing comes last because it works on the filled map. Each map is weighted by the colors of
  // its own image, I1 for d1 and I2 for d2, and still needs the occlusion map from the detection.
  smooth_occlusion_weighted_median(w, h, I1.data(), m.d1.data(), m.o1.data(), min1, max1,
                                   p.radius_smooth, p.sigma_space, p.sigma_color);
  smooth_occlusion_weighted_median(w, h, I2.data(), m.d2.data(), m.o2.data(), min2, max2,
                                   p.radius_smooth, p.sigma_space, p.sigma_color);
  return m;
}

// Compares the four whole-number maps by their data alone; sizes and subpixel maps are left to the
// tests that are about them.
void expect_same_result(const stereo::match_result& a, const stereo::match_result& b) {
  EXPECT_EQ(a.left_disparity.data, b.left_disparity.data);
  EXPECT_EQ(a.right_disparity.data, b.right_disparity.data);
  EXPECT_EQ(a.left_occlusion.data, b.left_occlusion.data);
  EXPECT_EQ(a.right_occlusion.data, b.right_occlusion.data);
}

// The message of the stereo::error that call throws; empty when it throws none.
template <typename Call>
std::string refusal_of(Call call) {
  // Only stereo::error is turned into text; an exception of an unrelated type passes through and
  // fails the test. Since no refusal and an empty message look alike, callers either assert that
  // the result is not empty or compare it with a full message.
  try {
    call();
  } catch (const stereo::error& e) {
    return e.what();
  }
  return "";
}

// Reads a map back through the programs' own reader and stores its size in *w and *h.
std::vector<int> load_gray(const std::string& path, int* w, int* h) {
  int* raw = nullptr;
  // load_image takes a mutable char*, so the name is copied into a string whose buffer may be
  // handed over.
  std::string name = path;
  EXPECT_EQ(load_image(name.data(), &raw, w, h), 0);
  // The returned vector is built while owner still holds the array, since locals are destroyed
  // only after the return value is made.
  c_array<int> owner(raw);
  return std::vector<int>(raw, raw + elems(*w, *h));
}

// The PFM counterpart of load_gray: it returns the raw disparities as floats, before any scaling
// to 8 bits.
std::vector<float> load_pfm(const std::string& path, int* w, int* h) {
  float* raw = nullptr;
  read_pfm_into_float_arr(path.c_str(), w, h, &raw);
  c_array<float> owner(raw);
  return std::vector<float>(raw, raw + elems(*w, *h));
}

// PNG files go through this as well as parameter files, so read_text and write_text must pass
// every byte through unchanged, zero bytes and line ends included.
void copy_file(const std::string& from, const std::string& to) { write_text(to, read_text(from)); }

// The result must not depend on the number of threads: the 17 x 9 pair is matched with one, two
// and three threads, and each run has to equal the same single composition of the plain functions.
TEST(ApiMatch, EqualsThePlainComposition) {
  struct Case {
    const char* name;
    int width, height, shift, min_d, max_d, radius, radius_smooth, tolerance, threads;
  };
  // The rows aim at the edges of the algorithm: the two-column image, a range with both signs, a
  // range of a single value, radii of 0, windows that reach past the image on all sides, and -9 ..
  // 9, whose 19 disparities outnumber the 6 columns, so that many candidates fall outside the
  // other image.
  const Case cases[] = {
      {"17 x 9, one thread", 17, 9, 3, 0, 5, 1, 2, 0, 1},
      {"17 x 9, two threads", 17, 9, 3, 0, 5, 1, 2, 0, 2},
      {"17 x 9, three threads", 17, 9, 3, 0, 5, 1, 2, 0, 3},
      {"two columns", 2, 5, 1, 0, 1, 1, 1, 0, 2},
      {"odd width, a range around 0", 13, 7, 2, -3, 2, 2, 3, 0, 2},
      {"one disparity", 11, 6, 2, 2, 2, 1, 1, 0, 2},
      {"radius 0, smoothing radius 0", 15, 8, 3, 0, 6, 0, 0, 0, 2},
      {"windows larger than the image", 7, 5, 1, 0, 3, 20, 30, 0, 3},
      {"tolerance 1", 19, 10, 4, 0, 7, 2, 2, 1, 2},
      {"more disparities than columns", 6, 4, 2, -9, 9, 1, 2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed is the same for every row, so rows that differ only in threads get identical
    // images.
    const test_pair pair = textured_pair(c.width, c.height, c.shift, 11);
    stereo::match_params params = params_with_range(c.min_d, c.max_d);
    params.radius = c.radius;
    params.radius_smooth = c.radius_smooth;
    params.disparity_tolerance = c.tolerance;
    params.threads = c.threads;
    const stereo::match_result r = stereo::match(pair.left, pair.right, params);
    // params still carries the library's defaults for alpha, the truncations and the sigmas, and
    // plain_match reads them from there, so both sides use the same values whatever those defaults
    // are.
    const plain_maps want = plain_match(pair, params);
    for (const stereo::disparity_map* map : {&r.left_disparity, &r.right_disparity}) {
      EXPECT_EQ(map->width, c.width);
      EXPECT_EQ(map->height, c.height);
    }
    EXPECT_EQ(r.left_disparity.data, want.d1);
    EXPECT_EQ(r.right_disparity.data, want.d2);
    EXPECT_EQ(levels_of(r.left_occlusion), want.o1);
    EXPECT_EQ(levels_of(r.right_occlusion), want.o2);
  }
}

// Checks that asking for subpixel maps adds to the result without changing the whole-number maps,
// and that the extra maps stay close to them.
TEST(ApiMatch, SubpixelMapsRoundToTheWholeOnes) {
  const test_pair pair = textured_pair(23, 11, 3, 5);
  stereo::match_params params = params_with_range(-2, 7);
  params.threads = 2;
  const stereo::match_result whole = stereo::match(pair.left, pair.right, params);
  // Without the flag the subpixel maps stay empty, with width 0, and a caller can tell from that
  // that they were not asked for.
  EXPECT_TRUE(whole.left_subpixel.data.empty());
  EXPECT_EQ(whole.left_subpixel.width, 0);
  params.subpixel = true;
  const stereo::match_result r = stereo::match(pair.left, pair.right, params);
  EXPECT_EQ(r.left_disparity.data, whole.left_disparity.data);
  EXPECT_EQ(r.right_disparity.data, whole.right_disparity.data);
  EXPECT_EQ(r.left_occlusion.data, whole.left_occlusion.data);
  // The pairs hold pointers, so the loop visits the result's own maps and copies none of them.
  for (auto [sub, map] : {std::pair{&r.left_subpixel, &r.left_disparity},
                          std::pair{&r.right_subpixel, &r.right_disparity}}) {
    // These three are assertions because the loop below indexes both arrays with the same p; a
    // size mismatch has to end the test before that.
    ASSERT_EQ(sub->width, 23);
    ASSERT_EQ(sub->height, 11);
    ASSERT_EQ(sub->data.size(), map->data.size());
    int fractional = 0;
    for (std::size_t p = 0; p < map->data.size(); ++p) {
      // A distance of at most half a disparity means that rounding leads back to the whole map:
      // 3.4 passes for a disparity of 3, while 3.6 does not.
      EXPECT_LE(std::fabs(sub->data[p] - static_cast<float>(map->data[p])), 0.5f) << p;
      // Adds 1 for each value that is not a whole number.
      fractional += sub->data[p] != std::nearbyint(sub->data[p]);
    }
    // A plain copy of the whole map would pass the half-disparity check, so at least one value
    // must lie between whole disparities.
    EXPECT_GT(fractional, 0);
  }
}

// Two calls that overlap in time must not disturb each other, which they would if match kept
// working state shared between calls. Each call starts with two threads of its own setting.
TEST(ApiMatch, TwoMatchesAtOnceFromTwoThreads) {
  const test_pair a = textured_pair(40, 30, 3, 5), b = textured_pair(33, 21, 2, 6);
  stereo::match_params pa = params_with_range(0, 6), pb = params_with_range(-1, 4);
  pa.threads = pb.threads = 2;
  pb.radius = 2;
  // The references are computed one after the other, before any second thread exists, so that they
  // cannot suffer from the interference being tested.
  const stereo::match_result alone_a = stereo::match(a.left, a.right, pa);
  const stereo::match_result alone_b = stereo::match(b.left, b.right, pb);
  struct Case {
    const char* name;
    const test_pair* second;
    const stereo::match_params* second_params;
    const stereo::match_result* second_alone;
  };
  // The second row hands the very same images and parameters to both calls, so it also shows that
  // match can share its inputs with another reader.
  const Case cases[] = {{"two different pairs", &b, &pb, &alone_b},
                        {"the same pair twice", &a, &pa, &alone_a}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // How the two calls interleave varies from run to run, so each case gets three tries.
    for (int round = 0; round < 3; ++round) {
      // Each result is written by one thread only: second by the other thread, first by this one.
      stereo::match_result first, second;
      std::thread other(
          [&] { second = stereo::match(c.second->left, c.second->right, *c.second_params); });
      first = stereo::match(a.left, a.right, pa);
      // The join must come before second is read; until then the other thread may still be writing
      // it.
      other.join();
      expect_same_result(first, alone_a);
      expect_same_result(second, *c.second_alone);
    }
  }
}

// The example pair through tolvane --pfm and quirel in a scratch directory, and through the
// library with its default parameters: the raw maps, the written maps and the smoothed map agree.
TEST(ApiExamplePair, EqualsTheProgramsOutput) {
  // The scratch directory's name ends in a slash, as the file names are appended to it directly.
  const std::string dir = make_scratch_dir();
  for (const char* name : {"left.png", "right.png", "tolvane_input.txt", "quirel_input.txt"}) {
    copy_file(std::string(EXAMPLES_DIR) + "/" + name, dir + name);
  }
  // The maps compared below are all under out/, so the directory is made before either program
  // runs.
  ASSERT_EQ(mkdir((dir + "out").c_str(), 0755), 0);
  // tolvane has to run before quirel, because quirel's input is the disparity map that tolvane
  // writes. With --pfm it also writes the raw maps, which are compared without the loss of 8-bit
  // scaling.
  const program_result tolvane = run_in(dir, TOLVANE_PATH, "", "--pfm");
  ASSERT_EQ(tolvane.status, 0) << tolvane.out << tolvane.err;
  const program_result quirel = run_in(dir, QUIREL_PATH);
  ASSERT_EQ(quirel.status, 0) << quirel.out << quirel.err;

  const stereo::rgb_image left = stereo::load_rgb(dir + "left.png");
  const stereo::rgb_image right = stereo::load_rgb(dir + "right.png");
  // The example's parameters; the range is its 0 .. 32.
  const stereo::match_result r = stereo::match(left, right, example_params(0, 32));
  // One row per image: its three written files, the library's maps for it and the range used to
  // scale its PNG. Image 2 has the negated range, -32 .. 0.
  struct Map {
    const char* pfm;
    const char* png;
    const char* occlusion;
    const stereo::disparity_map* disparity;
    const stereo::gray_image* occ;
    int min_d, max_d;
  };
  const Map maps[] = {
      {"out/disp1.pfm", "out/disp1.png", "out/occ1.png", &r.left_disparity, &r.left_occlusion, 0,
       32},
      {"out/disp2.pfm", "out/disp2.png", "out/occ2.png", &r.right_disparity, &r.right_occlusion,
       -32, 0},
  };
  for (const Map& m : maps) {
    SCOPED_TRACE(m.pfm);
    int w = 0, h = 0;
    const std::vector<float> raw = load_pfm(dir + m.pfm, &w, &h);
    // Size mismatches stop the test here, since the loop below indexes the library's map by the
    // length of the file's.
    ASSERT_EQ(w, m.disparity->width);
    ASSERT_EQ(h, m.disparity->height);
    ASSERT_EQ(raw.size(), m.disparity->data.size());
    for (std::size_t k = 0; k < raw.size(); ++k) {
      // Equality of floats is exact here: whole numbers between -32 and 32 have exact float
      // values.
      ASSERT_EQ(raw[k], static_cast<float>(m.disparity->data[k])) << k;
    }
    // The PNG holds scaled levels and not disparities, so the library's map goes through normalize
    // with the same range before the two are compared.
    EXPECT_EQ(load_gray(dir + m.png, &w, &h),
              levels_of(stereo::normalize(*m.disparity, m.min_d, m.max_d)));
    EXPECT_EQ(load_gray(dir + m.occlusion, &w, &h), levels_of(*m.occ));
  }

  // quirel smoothed the 8-bit map of image 1 with the parameters that are smooth's defaults.
  stereo::disparity_map map;
  // The map's size is filled in by the loader itself, through the pointers to its own width and
  // height.
  map.data = load_gray(dir + "out/disp1.png", &map.width, &map.height);
  int w = 0, h = 0;
  // No parameters are given, so the default range 0 .. 255 applies, which takes in every level an
  // 8-bit map can hold.
  const stereo::disparity_map smoothed = stereo::smooth(left, map);
  EXPECT_EQ(smoothed.data, load_gray(dir + "out/disp1_smoothed.png", &w, &h));
}

// Compares stereo::smooth with the plain weighted median for different ranges, window sizes and
// thread counts. The first two rows differ only in threads and must give the same map.
TEST(ApiSmooth, EqualsThePlainSmoothing) {
  struct Case {
    const char* name;
    int width, height, min_d, max_d, radius, threads;
  };
  const Case cases[] = {
      {"quirel's range, one thread", 17, 9, 0, 255, 2, 1},
      {"quirel's range, three threads", 17, 9, 0, 255, 2, 3},
      {"a signed range", 13, 7, -5, 3, 1, 2},
      {"one column", 1, 6, 0, 9, 2, 2},
      {"radius 0", 8, 5, 0, 20, 0, 2},
      {"window larger than the image", 5, 4, -2, 2, 9, 2},
      {"one disparity", 6, 3, 4, 4, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one image is needed, so the shift is 0 and the right one is dropped.
    const stereo::rgb_image image = textured_pair(c.width, c.height, 0, 21).left;
    std::mt19937 rng(22);
    std::uniform_int_distribution<int> value(c.min_d, c.max_d);
    stereo::disparity_map map{c.width, c.height, std::vector<int>(elems(c.width, c.height))};
    // The values are drawn from the case's own range because smooth refuses a map with a value
    // outside it. With the range 4 .. 4 every pixel is 4.
    for (int& d : map.data) d = value(rng);
    stereo::smooth_params params;
    params.radius = c.radius;
    params.min_disparity = c.min_d;
    params.max_disparity = c.max_d;
    params.threads = c.threads;
    const stereo::disparity_map smoothed = stereo::smooth(image, map, params);
    // want starts as a copy of the map because the plain function smooths in place; map itself
    // stays as it was given to the library.
    std::vector<int> rgb = samples_of(image), want = map.data;
    smooth_disparity_weighted_median(c.width, c.height, rgb.data(), want.data(), c.min_d, c.max_d,
                                     c.radius, params.sigma_space, params.sigma_color);
    EXPECT_EQ(smoothed.width, c.width);
    EXPECT_EQ(smoothed.height, c.height);
    EXPECT_EQ(smoothed.data, want);
  }
}

TEST(ApiNormalize, EqualsNormalizeImage) {
  struct Case {
    const char* name;
    int min_d, max_d;
  };
  // In the widest range max - min is 1073741823 + 1073741823 = 2147483646, one less than the
  // largest int, so the difference can still be computed in int. The range 5 .. 5 is the opposite
  // end, where that difference is 0.
  const Case cases[] = {{"the example's range", 0, 32},
                        {"image 2's range", -32, 0},
                        {"one disparity", 5, 5},
                        {"wider than 256 disparities", -1000, 1000},
                        {"the widest range", -1073741823, 1073741823}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stereo::disparity_map map{7, 3, {}};
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(c.min_d, c.max_d);
    // Both ends of the range are always present, whatever the generator draws; the loop below
    // fills up to 21 values, the 7 x 3 pixels of the map.
    map.data = {c.min_d, c.max_d};
    while (map.data.size() < 21) map.data.push_back(value(rng));
    std::vector<int> want(map.data.size());
    normalize_image(map.data.data(), want.data(), static_cast<int>(want.size()), c.min_d, c.max_d);
    const stereo::gray_image levels = stereo::normalize(map, c.min_d, c.max_d);
    EXPECT_EQ(levels.width, 7);
    EXPECT_EQ(levels.height, 3);
    EXPECT_EQ(levels_of(levels), want);
  }
}

// Each refused parameter gives the line tolvane or quirel prints for the same value in its
// parameter file, after "Error in <file>: ".
TEST(ApiParams, RefusedWithTheProgramsMessages) {
  // The same bad value goes to the library as a field and to the program as text in its parameter
  // file, and the two messages must agree. No image is written to the scratch directory, so the
  // program has to refuse the value before it opens any.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int entry;  // of tolvane_input.txt
    const char* value;
    // A plain function pointer takes only lambdas without captures, so infinities, NaN and the
    // other doubles travel through the arguments instead.
    void (*set)(stereo::match_params*, double, double);
    double x, y;
  };
  // In each row the text and the lambda must express the same value. The limits are met closely
  // where there is one: 6 is just above the maximum 5, and 1073741824 just above the largest
  // allowed 1073741823. 1e-200 is positive, but its square, 1e-400, is below the smallest double
  // and becomes 0; 2e33 is finite and still refused.
  const Case cases[] = {
      {"min above max", 3, "6",
       [](stereo::match_params* p, double, double) { p->min_disparity = 6; }, 0, 0},
      {"range beyond int arithmetic", 3, "-2147483648",
       [](stereo::match_params* p, double, double) { p->min_disparity = INT32_MIN; }, 0, 0},
      {"max beyond the range", 4, "1073741824",
       [](stereo::match_params* p, double, double) { p->max_disparity = 1073741824; }, 0, 0},
      {"negative radius", 9, "-1", [](stereo::match_params* p, double, double) { p->radius = -1; },
       0, 0},
      {"huge radius", 9, "23170",
       [](stereo::match_params* p, double, double) { p->radius = 23170; }, 0, 0},
      {"alpha nan", 10, "nan", [](stereo::match_params* p, double x, double) { p->alpha = x; }, nan,
       0},
      {"truncation (color) inf", 11, "inf",
       [](stereo::match_params* p, double x, double) { p->truncation_color = x; }, inf, 0},
      {"truncation (gradient) -inf", 12, "-inf",
       [](stereo::match_params* p, double x, double) { p->truncation_gradient = x; }, -inf, 0},
      {"cost beyond 1e32", 11, "2e33",
       [](stereo::match_params* p, double x, double) { p->truncation_color = x; }, 2e33, 0},
      {"negative smoothing radius", 14, "-2",
       [](stereo::match_params* p, double, double) { p->radius_smooth = -2; }, 0, 0},
      {"sigma_space 0", 15, "0",
       [](stereo::match_params* p, double x, double) { p->sigma_space = x; }, 0, 0},
      {"sigma_color underflows", 16, "1e-200",
       [](stereo::match_params* p, double x, double) { p->sigma_color = x; }, 1e-200, 0},
      {"sigma_space inf", 15, "inf",
       [](stereo::match_params* p, double x, double) { p->sigma_space = x; }, inf, 0},
      {"sigma_color nan", 16, "nan",
       [](stereo::match_params* p, double x, double) { p->sigma_color = x; }, nan, 0},
  };
  // One entry per line of the file, in the order tolvane reads them: the range is entries 3 and 4,
  // the radius entry 9, the sigmas entries 15 and 16. Left as they are, all of them would be
  // accepted.
  const std::vector<std::string> entries = {"left.png", "right.png", "0", "5",   "d1.png", "d2.png",
                                            "o1.png",   "o2.png",    "4", "0.9", "7",      "2",
                                            "0",        "9",         "9", "25.5"};
  const test_pair pair = textured_pair(9, 4, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stereo::match_params params = example_params(0, 5);
    c.set(&params, c.x, c.y);
    const std::string refusal = refusal_of([&] { stereo::match(pair.left, pair.right, params); });
    // Without this an accepted value would go on to be compared as an empty refusal, and the
    // failure would be harder to read.
    ASSERT_FALSE(refusal.empty());
    const std::string dir = make_scratch_dir();
    std::vector<std::string> file = entries;
    // Entries are counted from 1 in the table and from 0 in the vector: entry 9, the radius, is
    // file[8].
    file[c.entry - 1] = c.value;
    std::string text;
    for (const std::string& e : file) text += e + "\n";
    write_text(dir + "tolvane_input.txt", text);
    const program_result r = run_in(dir, TOLVANE_PATH);
    EXPECT_EQ(r.status, 1);
    const std::string line = "Error in tolvane_input.txt: " + refusal + "\n";
    // Must hold before the substr below: the sizes are unsigned, so a shorter output would make
    // the difference wrap round and substr throw.
    ASSERT_GE(r.out.size(), line.size());
    // Compares the end of the output only, since the program may print other lines before its
    // error.
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line);
  }

  struct SmoothCase {
    const char* name;
    int entry;  // of quirel_input.txt
    const char* value;
    // No value is passed along here; each lambda can write its own constant, and NaN comes from
    // std::nan.
    void (*set)(stereo::smooth_params*);
  };
  const SmoothCase smooth_cases[] = {
      {"negative radius", 3, "-1", [](stereo::smooth_params* p) { p->radius = -1; }},
      {"huge radius", 3, "23170", [](stereo::smooth_params* p) { p->radius = 23170; }},
      {"sigma_space 0", 4, "0", [](stereo::smooth_params* p) { p->sigma_space = 0; }},
      {"sigma_color nan", 5, "nan",
       [](stereo::smooth_params* p) { p->sigma_color = std::nan(""); }},
  };
  // quirel's file has six entries, of which 3 to 5 are the radius and the two sigmas.
  const std::vector<std::string> smooth_entries = {"left.png", "d.png", "4", "4", "12", "s.png"};
  // 36 values for 9 x 4 pixels, the size of pair.left, all inside the default range, so that only
  // the changed parameter can be the reason for a refusal.
  const stereo::disparity_map map{9, 4, std::vector<int>(36, 3)};
  for (const SmoothCase& c : smooth_cases) {
    SCOPED_TRACE(c.name);
    stereo::smooth_params params;
    c.set(&params);
    const std::string refusal = refusal_of([&] { stereo::smooth(pair.left, map, params); });
    ASSERT_FALSE(refusal.empty());
    const std::string dir = make_scratch_dir();
    std::vector<std::string> file = smooth_entries;
    file[c.entry - 1] = c.value;
    std::string text;
    for (const std::string& e : file) text += e + "\n";
    write_text(dir + "quirel_input.txt", text);
    const program_result r = run_in(dir, QUIREL_PATH);
    EXPECT_EQ(r.status, 1);
    // Takes the last line of the output. The search starts at size - 2 to step over the final
    // newline: in "a\nb\n" it finds the newline at 1, and the line starts at 2. When there is only
    // one line, rfind gives npos, and npos + 1 is 0, the start of the output.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
              "Error in quirel_input.txt: " + refusal + "\n");
  }
}

// Images the programs refuse once read: the library names them "left" and "right", or
// "reference" and "disparity", where the programs name their files.
TEST(ApiParams, RefusedImagesWithTheProgramsMessages) {
  struct Case {
    const char* name;
    int width1, height1, width2, height2;
  };
  // Each row breaks one rule about images: 17 x 9 against 17 x 10, and two images of equal size
  // that have a single column.
  const Case cases[] = {{"sizes differ", 17, 9, 17, 10}, {"one column", 1, 9, 1, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    stereo::rgb_image left{c.width1, c.height1,
                           std::vector<std::uint8_t>(elems(c.width1, c.height1, 3), 9)};
    stereo::rgb_image right{c.width2, c.height2,
                            std::vector<std::uint8_t>(elems(c.width2, c.height2, 3), 9)};
    // The images are written as TIFF so that the program reads the same sizes that the library
    // gets in memory. Paths and samples are copied first because write_rgb_image takes mutable
    // pointers.
    for (const auto& [image, name] : {std::pair{&left, "left.tif"}, {&right, "right.tif"}}) {
      std::vector<int> samples = samples_of(*image);
      std::string path = dir + name;
      ASSERT_EQ(write_rgb_image(path.data(), samples.data(), image->width, image->height), 0);
    }
    // Only the range has to be the one given to the library. The other values merely need to be
    // acceptable, as the refusal is about the images.
    write_text(dir + "tolvane_input.txt",
               "left.tif right.tif 0 5 d1.tif d2.tif o1.tif o2.tif 1 0.9 7 2 0 2 9 25.5\n");
    std::string refusal = refusal_of([&] { stereo::match(left, right, params_with_range(0, 5)); });
    // Turns the library's names into the program's file names, "(left)" into "(left.tif)". The
    // parentheses are part of the search, so the word left elsewhere in a message stays as it is,
    // and a message that names only one image is changed only there.
    for (const char* name : {"left", "right"}) {
      const std::string shown = std::string("(") + name + ")";
      const std::size_t at = refusal.find(shown);
      if (at != std::string::npos)
        refusal.replace(at, shown.size(), std::string("(") + name + ".tif)");
    }
    const program_result r = run_in(dir, TOLVANE_PATH);
    EXPECT_EQ(r.status, 1);
    // The prefix is a bare "Error: " without the parameter file's name, because here the
    // parameters are in order and the images are at fault.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "Error: " + refusal + "\n");
  }

  // The smoother's reference image and map of different sizes.
  const stereo::rgb_image image{4, 3, std::vector<std::uint8_t>(36, 7)};
  // 4 x 2 = 8 values, consistent in itself, so the map is refused for differing from the 4 x 3
  // image and not for its own data.
  const stereo::disparity_map map{4, 2, std::vector<int>(8, 1)};
  EXPECT_EQ(refusal_of([&] { stereo::smooth(image, map); }),
            "the reference image (reference) is 4 x 3 but the disparity map (disparity) is 4 x 2; "
            "both must have the same size");
}

// Refusals of inputs that arise from calling the library directly, such as data that does not fit
// its size or a range left unset. The messages are therefore written out in full here instead of
// being taken from a program.
TEST(ApiParams, RefusedInputsOfTheLibrary) {
  const test_pair pair = textured_pair(9, 4, 1, 1);
  stereo::rgb_image short_image = pair.right;
  // A 9 x 4 image needs 9 * 4 * 3 = 108 samples; this one has 107.
  short_image.data.pop_back();
  const stereo::rgb_image empty{0, 4, {}};
  stereo::match_params no_max;
  // Only the minimum is set, so match must treat half a range like none at all.
  no_max.min_disparity = 0;
  stereo::match_params negative_threads = params_with_range(0, 3);
  negative_threads.threads = -1;
  const stereo::disparity_map map{9, 4, std::vector<int>(36, 3)};
  stereo::disparity_map beyond = map;
  // Index 13 in a map 9 wide is row 1, column 4 (1 * 9 + 4), the position the message must give.
  // 300 lies above the default maximum of 255.
  beyond.data[13] = 300;
  stereo::smooth_params inverted;
  // The map's 3s would also clash with a minimum of 5, but the expected message is about the
  // range, so the range must be checked before the values.
  inverted.min_disparity = 5;
  inverted.max_disparity = 3;
  struct Case {
    const char* name;
    // A std::function because the calls capture the inputs above by reference; those inputs
    // therefore have to stay alive and unchanged until the loop has run.
    std::function<void()> call;
    std::string message;
  };
  // Where every pixel is out of range, as for normalize with 0 .. 2, the message names the first
  // one, row 0, column 0. The numbers in the messages come from the inputs, so changing an input
  // above means changing its text here.
  const Case cases[] = {
      {"no range", [&] { stereo::match(pair.left, pair.right, {}); },
       "the disparity range has no default: give min_disparity and max_disparity"},
      {"no max", [&] { stereo::match(pair.left, pair.right, no_max); },
       "the disparity range has no default: give min_disparity and max_disparity"},
      {"negative threads", [&] { stereo::match(pair.left, pair.right, negative_threads); },
       "threads must be 0 or more (got -1)"},
      {"data shorter than the size",
       [&] { stereo::match(pair.left, short_image, params_with_range(0, 3)); },
       "right: a 9 x 4 RGB image holds 108 samples, not 107"},
      {"empty image", [&] { stereo::match(empty, empty, params_with_range(0, 3)); },
       "left: image size 0 x 4 is not supported (width and height must be at least 1 and 3 x "
       "width x height at most 2147483647)"},
      {"a map value beyond quirel's range", [&] { stereo::smooth(pair.left, beyond); },
       "disparity: the value 300 at row 1, column 4 lies outside the disparity range 0 .. 255"},
      {"an inverted range", [&] { stereo::smooth(pair.left, map, inverted); },
       "min disparity (5) is larger than max disparity (3)"},
      {"a value beyond the range of normalize", [&] { stereo::normalize(map, 0, 2); },
       "map: the value 3 at row 0, column 0 lies outside the disparity range 0 .. 2"},
      {"a range beyond int arithmetic", [&] { stereo::normalize(map, INT32_MIN, 5); },
       "disparities must lie within -1073741823 .. 1073741823"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message is compared. An accepted input gives an empty string, which matches none
    // of the rows, so it fails too.
    EXPECT_EQ(refusal_of(c.call), c.message);
  }
}

TEST(ApiProgress, EveryStageReportedInOrderFromZeroToOne) {
  // The stage names are part of what is tested, down to their uneven wording, and their order is
  // the order of the steps: both maps, both detections, both fills, then both smoothings.
  const char* const kStages[8] = {"Getting the disparity map for image 1",
                                  "Getting the disparity map for image 2",
                                  "Detecting occlusions in depth map for image 1",
                                  "Detecting occlusions in image 2",
                                  "Filling occlusions in image 1",
                                  "Filling occlusions in image 2",
                                  "Smoothing occlusions in image 1",
                                  "Smoothing occlusions in image 2"};
  const test_pair pair = textured_pair(31, 17, 3, 9);
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    struct report {
      // A std::string keeps its own copy of the name, so the record does not depend on how long
      // the library's pointer stays valid.
      std::string stage;
      double fraction;
    };
    std::vector<report> reports;
    // 41 disparities for an image 31 columns wide, with the work divided among one, two or three
    // threads.
    stereo::match_params params = params_with_range(0, 40);
    params.threads = threads;
    // The vector is filled without a lock, so the reports have to arrive one at a time, whatever
    // the number of threads.
    params.progress = [&](const char* stage, double fraction) {
      reports.push_back({stage, fraction});
    };
    const stereo::match_result r = stereo::match(pair.left, pair.right, params);
    // An empty function turns reporting off; the same match without it must give the same maps.
    params.progress = nullptr;
    expect_same_result(r, stereo::match(pair.left, pair.right, params));
    // k runs once through all reports and is never set back, so a stage that is missing, repeated
    // later or out of order leaves it at the wrong place.
    std::size_t k = 0;
    for (const char* stage : kStages) {
      SCOPED_TRACE(stage);
      ASSERT_LT(k, reports.size());
      EXPECT_EQ(reports[k].stage, stage);
      EXPECT_EQ(reports[k].fraction, 0.0);
      // Starts below 0 so that the first report, 0.0, passes the strict comparison in the loop.
      double last = -1;
      for (; k < reports.size() && reports[k].stage == stage; ++k) {
        // Strictly greater: a fraction reported twice fails as much as one that goes back.
        EXPECT_GT(reports[k].fraction, last);
        last = reports[k].fraction;
      }
      // Exactly 1.0, so a caller can take that value as the end of the stage.
      EXPECT_EQ(last, 1.0);
    }
    // Nothing may be reported after the last stage is complete.
    EXPECT_EQ(k, reports.size());

    // The smoothing reports go into the same vector, so those of match are cleared first.
    reports.clear();
    stereo::smooth_params smoothing;
    smoothing.threads = threads;
    smoothing.progress = [&](const char* stage, double fraction) {
      reports.push_back({stage, fraction});
    };
    stereo::smooth(pair.left, {31, 17, std::vector<int>(31 * 17, 7)}, smoothing);
    // Asserted before front and back are used, which need a vector that is not empty; two reports
    // are the fewest that can hold both 0 and 1.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().fraction, 0.0);
    EXPECT_EQ(reports.back().fraction, 1.0);
    for (std::size_t j = 0; j < reports.size(); ++j) {
      EXPECT_EQ(reports[j].stage, "Smoothing the disparities");
      if (j > 0) {
        EXPECT_GT(reports[j].fraction, reports[j - 1].fraction);
      }
    }
  }
}

// A progress function that throws ends the call with its exception, whichever stage it is on.
TEST(ApiProgress, FailingFunctionEndsTheCall) {
  // Each of the eight stages is stopped once, with two threads, so the exception has to reach the
  // caller from wherever the stage's work is being done.
  const test_pair pair = textured_pair(31, 17, 3, 9);
  for (int stop_at = 0; stop_at < 8; ++stop_at) {
    SCOPED_TRACE(stop_at);
    stereo::match_params params = params_with_range(0, 40);
    params.threads = 2;
    int stages = 0;
    std::string last_stage;
    params.progress = [&](const char* stage, double fraction) {
      // Counts a stage when its name changes. last_stage starts empty, so the first report makes
      // stages 1, and stages - 1 is the index of the current stage.
      if (last_stage != stage) ++stages;
      last_stage = stage;
      // The report at 0 is let through, so the exception comes after the stage has begun. With
      // stop_at 2 it is thrown at the first fraction above 0 in the third stage, the detection for
      // image 1.
      if (stages - 1 == stop_at && fraction > 0) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(
        {
          try {
            stereo::match(pair.left, pair.right, params);
          } catch (const std::runtime_error& e) {
            // EXPECT_THROW checks only the type, so the text is checked here and the exception
            // thrown on for it to see.
            EXPECT_STREQ(e.what(), "stopped");
            throw;
          }
        },
        std::runtime_error);
    // No later stage may have been reported once the function had thrown.
    EXPECT_EQ(stages, stop_at + 1);
  }
  stereo::smooth_params smoothing;
  smoothing.progress = [](const char*, double fraction) {
    // Since the fractions end at 1.0, this throws at the last report at the latest.
    if (fraction > 0.5) throw std::runtime_error("stopped");
  };
  EXPECT_THROW(stereo::smooth(pair.left, {31, 17, std::vector<int>(31 * 17, 7)}, smoothing),
               std::runtime_error);
}

TEST(ApiLoadRgb, ReadsWhatTheProgramsRead) {
  const std::string dir = make_scratch_dir();
  const test_pair pair = textured_pair(6, 4, 0, 2);
  std::vector<int> samples = samples_of(pair.left);
  // PNG and TIFF as written here give back the exact samples, so the data can be compared for
  // equality. JPEG would not, being lossy.
  for (const char* name : {"image.png", "image.tif"}) {
    SCOPED_TRACE(name);
    std::string path = dir + name;
    ASSERT_EQ(write_rgb_image(path.data(), samples.data(), 6, 4), 0);
    const stereo::rgb_image image = stereo::load_rgb(path);
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.data, pair.left.data);
  }

  struct Case {
    const char* name;
    std::string path;
    // When it is not empty it is compared with the whole message; when it is empty, the message
    // only has to contain the path.
    std::string message_start;
  };
  const Case cases[] = {
      {"unsupported extension", dir + "image.bmp",
       "Filename extension for " + dir +
           "image.bmp not recognized!\nSupported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, "
           "jpg, JPG"},
      {"missing file", dir + "missing.png", ""},
      {"not an image", dir + "tolvane_input.png", ""},
  };
  // Text under a .png name: the extension is accepted, and the refusal has to come from the
  // decoder. It is written before the loop, which is the first to open it.
  write_text(dir + "tolvane_input.png", "left.png right.png\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every capture has to be ended by GetCapturedStdout before the next begins, which is why the
    // exception is caught inside this stretch.
    testing::internal::CaptureStdout();
    std::string message;
    try {
      stereo::load_rgb(c.path);
      // Records a failure without leaving the loop, so the capture is still ended below.
      ADD_FAILURE() << "no file_error";
    } catch (const stereo::file_error& e) {
      message = e.what();
    }
    // Nothing is printed: the message is the exception's.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (!c.message_start.empty()) {
      EXPECT_EQ(message, c.message_start);
    } else {
      EXPECT_NE(message.find(c.path), std::string::npos) << message;
    }
  }
}

// What a call prints on standard output and standard error, in this process.
struct printed {
  // The two streams are kept apart because the programs use both: decoder messages go to standard
  // error, an unknown extension to standard output.
  std::string out, err;
};

// The capture works on the file descriptors, so what the C image libraries print is caught as
// well. The call must not let an exception out, since both captures would then stay open; the
// callers catch theirs inside it.
template <typename Call>
printed printed_by(Call call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  printed p;
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// A PNG chunk: length, type, data and its CRC, or a wrong CRC.
std::string png_chunk(const std::string& type, const std::string& data, bool good_crc = true) {
  // PNG stores its 32-bit numbers with the most significant byte first: 1 becomes the bytes 0, 0,
  // 0, 1.
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The CRC covers the type and the data but not the length, so these two are joined first.
  const std::string body = type + data;
  const std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  // Flipping the lowest bit is enough to make a CRC wrong. The chunk is 12 bytes longer than its
  // data: 4 for the length, 4 for the type and 4 for the CRC.
  return u32(static_cast<std::uint32_t>(data.size())) + body + u32(good_crc ? crc : crc ^ 1);
}

// Files the readers refuse, each with the lines that the programs print on standard error for
// it, and the same through stereo::load_rgb: nothing printed, the lines in the file_error's
// message (without the last newline). tolvane reads the file as its left image.
TEST(ApiLoadRgb, RefusedFilesPrintNothingAndCarryTheProgramsMessages) {
  const std::string dir = make_scratch_dir();
  const test_pair pair = textured_pair(6, 4, 0, 3);
  std::vector<int> samples = samples_of(pair.left);
  // The two good files supply valid bytes to damage below; right.png is the intact second image
  // for tolvane, so that only the left one can be refused.
  for (const char* name : {"good.png", "good.jpg", "right.png"}) {
    std::string path = dir + name;
    ASSERT_EQ(write_rgb_image(path.data(), samples.data(), 6, 4), 0);
  }
  const std::string png = read_text(dir + "good.png");
  const std::string jpeg = read_text(dir + "good.jpg");
  // The PNG signature takes 8 bytes and the header chunk 25 (4 length, 4 type, 13 data, 4 CRC), so
  // the first chunk after it starts at byte 33.
  const std::size_t after_ihdr = 8 + 25;
  // tolvane's parameter file after the left image's name.
  const char* const kRestOfParameters =
      " right.png 0 2 d1.png d2.png o1.png o2.png 1 0.9 7 2 0 1 9 25.5\n";

  struct Case {
    const char* name;
    std::string file, bytes;
    std::vector<std::string> said;  // what the message must hold besides the reader's own line
  };
  std::string bad_ihdr_crc = png;
  // Byte 32 is the last one of the header chunk's CRC; changing one bit of it leaves the header's
  // data intact but its check wrong.
  bad_ihdr_crc[after_ihdr - 1] = static_cast<char>(bad_ihdr_crc[after_ihdr - 1] ^ 1);
  // The letters of a PNG type decide the outcome: tEXt starts in lower case and is optional, so
  // its bad CRC only warns, while the unknown ABCD is critical and ends the read. "le" of
  // "left.png" is 0x6c 0x65, which a little-endian reader sees as 0x656c = 25964. The empty TIFF
  // points to a directory at 0x40 = 64, far past its 8 bytes; its length is given because the
  // string holds zero bytes.
  const Case cases[] = {
      {"PNG with a broken header CRC",
       "bad.png",
       bad_ihdr_crc,
       {"libpng error: IHDR: CRC error\ncannot decode PNG file "}},
      {"PNG warning, then error",
       "warns.png",
       png.substr(0, after_ihdr) + png_chunk("tEXt", "a", false) + png_chunk("ABCD", "x") +
           png.substr(after_ihdr),
       {"libpng warning: tEXt: CRC error\nlibpng error: ABCD: unhandled critical chunk\n"
        "cannot decode PNG file "}},
      {"missing PNG", "missing.png", "", {"cannot open input file "}},
      {"text named .jpg",
       "text.jpg",
       "left.png right.png\n",
       {"Not a JPEG file: starts with 0x6c 0x65\ncannot decode JPEG file "}},
      {"JPEG cut in its header",
       "short.jpg",
       jpeg.substr(0, 40),
       {"Premature end of JPEG file\nJPEG datastream contains no image\ncannot decode JPEG file "}},
      {"missing JPEG", "missing.jpg", "", {"can't open ", "\ncannot open input file "}},
      {"text named .tif",
       "text.tif",
       "left.png right.png\n",
       {": Not a TIFF or MDI file, bad magic number 25964 (0x656c).\ncannot open TIFF file "}},
      {"TIFF without a directory",
       "empty.tif",
       std::string("II*\0\x40\0\0\0", 8),
       {"TIFFFetchDirectory: Can not read TIFF directory count.\n"
        "TIFFReadDirectory: Failed to read directory at offset 64.\ncannot open TIFF file "}},
      {"missing TIFF",
       "missing.tif",
       "",
       {"TIFFOpen: ", ": No such file or directory.\ncannot open TIFF file "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + c.file;
    // Rows without bytes are the missing files, so nothing is written for them.
    if (!c.bytes.empty()) write_text(path, c.bytes);
    // If nothing is thrown this text stays, and the search for the path below fails and shows it.
    std::string message = "<no file_error>";
    const printed p = printed_by([&] {
      try {
        stereo::load_rgb(path);
      } catch (const stereo::file_error& e) {
        message = e.what();
      }
    });
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    EXPECT_NE(message.find(path), std::string::npos) << message;
    for (const std::string& said : c.said) {
      EXPECT_NE(message.find(said), std::string::npos) << message;
    }
    // The whole path, so that tolvane names the file as the library does.
    write_text(dir + "tolvane_input.txt", path + kRestOfParameters);
    const program_result r = run_in(dir, TOLVANE_PATH);
    EXPECT_EQ(r.status, 1);
    // Standard error must hold the message and nothing else. The exception carries the lines
    // without the last newline, so it is added here.
    EXPECT_EQ(r.err, message + "\n");
  }

  // An unrecognised extension, which the programs report on standard output.
  write_text(dir + "tolvane_input.txt", std::string("image.bmp") + kRestOfParameters);
  const program_result r = run_in(dir, TOLVANE_PATH);
  std::string message;
  const printed p = printed_by([&] {
    try {
      stereo::load_rgb("image.bmp");
    } catch (const stereo::file_error& e) {
      message = e.what();
    }
  });
  EXPECT_EQ(p.out + p.err, "");
  // rfind with position 0 can match only at the start, so this tests the beginning of the message.
  EXPECT_EQ(message.rfind("Filename extension for image.bmp not recognized!\n", 0), 0u) << message;
  // Searched for and not compared as a whole, because tolvane may print other lines on standard
  // output too.
  EXPECT_NE(r.out.find(message + "\n"), std::string::npos) << r.out;
}

// A JPEG file cut short is still read, with libjpeg's warning, which the library drops.
TEST(ApiLoadRgb, WarningsOfAFileReadAllTheSameAreNotPrinted) {
  const std::string dir = make_scratch_dir();
  const test_pair pair = textured_pair(40, 30, 0, 4);
  std::vector<int> samples = samples_of(pair.left);
  std::string path = dir + "cut.jpg";
  ASSERT_EQ(write_rgb_image(path.data(), samples.data(), 40, 30), 0);
  const std::string jpeg = read_text(path);
  // Three quarters of the file keep the header and part of the image data, enough for libjpeg to
  // decode an image of full size. The 40 bytes of short.jpg in the test above end before any image
  // is described, and that file is refused.
  write_text(path, jpeg.substr(0, jpeg.size() * 3 / 4));
  stereo::rgb_image image;
  const printed p = printed_by([&] { image = stereo::load_rgb(path); });
  EXPECT_EQ(p.out + p.err, "");
  // The size comes from the header and must be complete; the samples are not compared, since the
  // rows after the cut cannot match the original.
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.height, 30);
  // The programs' read of the same file says so.
  std::string messages;
  int* raw = nullptr;
  int w = 0, h = 0;
  // This reader hands the decoder's messages back to its caller, which shows that the warning does
  // occur and that the silence above is not for want of one.
  read_jpeg_into_rgb_image_arr_keeping_messages(path.c_str(), &w, &h, &raw, &messages);
  c_array<int> owner(raw);
  EXPECT_EQ(messages, "Premature end of JPEG file\n");
}

// The other calls print nothing either, when they succeed, refuse or report their progress.
TEST(ApiCalls, PrintNothing) {
  const test_pair pair = textured_pair(23, 11, 2, 5);
  stereo::match_params params = params_with_range(0, 4);
  // Does nothing, but makes match take the path on which it reports progress.
  params.progress = [](const char*, double) {};
  // Each call is paired with a refused form of itself: a range of 4 .. 0, a map value of 300 above
  // the default maximum 255, and a 5 outside 0 .. 4. refusal_of keeps those exceptions from
  // leaving printed_by.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"match", [&] { stereo::match(pair.left, pair.right, params); }},
      {"refused match",
       [&] { refusal_of([&] { stereo::match(pair.left, pair.right, params_with_range(4, 0)); }); }},
      {"smooth",
       [&] {
         stereo::smooth(pair.left, {23, 11, std::vector<int>(23 * 11, 3)});
       }},
      {"refused smooth",
       [&] {
         refusal_of([&] { stereo::smooth(pair.left, {23, 11, std::vector<int>(23 * 11, 300)}); });
       }},
      {"normalize",
       [&] {
         stereo::normalize({2, 1, {0, 4}}, 0, 4);
       }},
      {"refused normalize", [&] { refusal_of([&] {
                                    stereo::normalize({2, 1, {0, 5}}, 0, 4);
                                  }); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const printed p = printed_by(call);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
  }
}

}  // namespace
