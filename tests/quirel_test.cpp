// End-to-end runs of quirel in a scratch directory: standard output, exit status and the map.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "gtest/gtest.h"
#include "main/image_io.h"
#include "tests/program_runner.h"
#include "util/c_array.h"

namespace {

// The two sides differ, so a run that swapped width and height would not reproduce the expected
// map. An RGB image of this size holds 3 * 13 * 7 = 273 samples, a gray map 91.
const int kWidth = 13, kHeight = 7;

// The same seed gives the same values again within one build. Expected results are computed from
// these values or compared with them, so no test depends on the particular numbers drawn.
std::vector<int> random_values(std::size_t n, int seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> sample(0, 255);
  std::vector<int> v(n);
  for (int& x : v) x = sample(rng);
  return v;
}

// The samples come in by value and the name is copied because the writer is handed non-const
// pointers. ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the
// calling test goes on.
void write_rgb(const std::string& path, std::vector<int> rgb, int w, int h) {
  std::string name = path;
  ASSERT_EQ(write_rgb_image(name.data(), rgb.data(), w, h), 0);
}

void write_gray(const std::string& path, std::vector<int> gray, int w, int h) {
  std::string name = path;
  ASSERT_EQ(write_image(name.data(), gray.data(), w, h), 0);
}

// Returns a copy of the samples, so the result does not depend on the array the loader handed out.
// EXPECT_EQ stands here because ASSERT_EQ cannot be used in a function that returns a value.
std::vector<int> read_gray(const std::string& path) {
  int* raw = nullptr;
  int w = 0, h = 0;
  std::string name = path;
  EXPECT_EQ(load_image(name.data(), &raw, &w, &h), 0);
  c_array<int> owner(raw);
  return std::vector<int>(raw, raw + static_cast<std::size_t>(w) * h);
}

// Builds the six entries in the order quirel reads them. The numbers are strings, so a test
// decides their exact spelling, including ones the program must refuse.
std::string parameter_file(const std::string& image, const std::string& disp,
                           const std::string& radius, const std::string& sigma_space,
                           const std::string& sigma_color, const std::string& out) {
  return image + "\n" + disp + "\n" + radius + "\n" + sigma_space + "\n" + sigma_color + "\n" +
         out + "\n";
}

// Takes the values as the program prints them, which may differ from the spelling in the parameter
// file: an entry of 10.0 is echoed as 10.
std::string echo(const std::string& image, const std::string& disp, const std::string& radius,
                 const std::string& sigma_space, const std::string& sigma_color,
                 const std::string& out) {
  return "reference image = " + image + "\ndisparity map = " + disp + "\nradius = " + radius +
         "\nsigma_space = " + sigma_space + "\nsigma_color = " + sigma_color +
         "\nsmoothed disparity map = " + out + "\n";
}

const std::string kSmoothing =
    "Smoothing the disparities ...\nSmoothing the disparities ... done.\n";
// Second line of the message for a file name with an unknown extension; the first line names the
// file and is put in front by each case.
const std::string kUnsupported =
    "Supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, JPG\n";

TEST(Quirel, MissingParameterFilePrintsOnlyItsName) {
  const std::string dir = make_scratch_dir();
  // The scratch directory is new, so there is no quirel_input.txt in it. Comparing the whole
  // output also shows that no parameter line is echoed first.
  const program_result r = run_in(dir, QUIREL_PATH);
  EXPECT_EQ(r.out, "quirel_input.txt not found!\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Quirel, CompleteRunMatchesTheFilter) {
  const std::string dir = make_scratch_dir();
  const std::vector<int> image = random_values(3 * kWidth * kHeight, 1);
  const std::vector<int> disp = random_values(kWidth * kHeight, 2);
  write_rgb(dir + "ref.png", image, kWidth, kHeight);
  write_gray(dir + "disp.tif", disp, kWidth, kHeight);
  // File names are given without a directory because run_in makes the scratch directory the
  // program's working directory.
  write_text(dir + "quirel_input.txt",
             parameter_file("ref.png", "disp.tif", "2", "10.0", "25.5", "smooth.png"));
  std::vector<int> image_copy = image, expected = disp;
  // The filter works in place: expected goes in as the input map and comes out smoothed. The
  // disparity range 0 to 255 covers every value random_values can draw, and radius and sigmas
  // repeat those of the parameter file.
  smooth_disparity_weighted_median(kWidth, kHeight, image_copy.data(), expected.data(), 0, 255, 2,
                                   10.0, 25.5);
  // Makes sure the filter changes this map; otherwise a program that merely copied its input would
  // pass the comparisons below.
  EXPECT_NE(expected, disp);
  write_gray(dir + "expected.png", expected, kWidth, kHeight);
  // With more than one thread the PNG file is encoded as the smoothing completes its rows.
  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    // Without this, the file left by the previous thread count could stand in for one that the
    // next run failed to write.
    std::remove((dir + "smooth.png").c_str());
    const program_result r = run_in(dir, QUIREL_PATH, std::string("STEREO_THREADS=") + threads);
    EXPECT_EQ(r.out, echo("ref.png", "disp.tif", "2", "10", "25.5", "smooth.png") + kSmoothing);
    EXPECT_EQ(r.err, "");
    // Ends the test here, since the output map can only be read back after a successful run.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(read_gray(dir + "smooth.png"), expected);
    // The very file the PNG writer makes of the smoothed map.
    EXPECT_EQ(read_text(dir + "smooth.png"), read_text(dir + "expected.png"));
  }
}

TEST(Quirel, MapDecodedAheadGivesTheInOrderRun) {
  // A PNG map is decoded while the reference image loads: the same lines, messages and file as
  // loading one after the other (one thread), also when the reference image is cut short.
  for (const bool broken_reference : {false, true}) {
    SCOPED_TRACE(broken_reference ? "broken reference" : "plain");
    const std::string dir = make_scratch_dir();
    write_rgb(dir + "ref.png", random_values(3 * kWidth * kHeight, 3), kWidth, kHeight);
    write_gray(dir + "disp.png", random_values(kWidth * kHeight, 4), kWidth, kHeight);
    if (broken_reference) {
      const std::string ref = read_text(dir + "ref.png");
      // Keeps the first half of the file's bytes, so the reference still exists under a valid name
      // but its image data ends early.
      write_text(dir + "ref.png", ref.substr(0, ref.size() / 2));
    }
    write_text(dir + "quirel_input.txt",
               parameter_file("ref.png", "disp.png", "2", "10.0", "25.5", "smooth.tif"));
    const program_result one = run_in(dir, QUIREL_PATH, "TOLVANE_THREADS=1");
    // read_text gives an empty string for a file that does not exist, so the broken case needs no
    // branch of its own here or in the comparisons below.
    const std::string smooth = read_text(dir + "smooth.tif");
    // Removed so that the last comparison reads what the second run wrote, not what the first one
    // left.
    std::remove((dir + "smooth.tif").c_str());
    const program_result two = run_in(dir, QUIREL_PATH, "TOLVANE_THREADS=2");
    EXPECT_EQ(two.out, one.out);
    EXPECT_EQ(two.err, one.err);
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(one.status, broken_reference ? 1 : 0);
    EXPECT_EQ(read_text(dir + "smooth.tif"), smooth);
    EXPECT_EQ(smooth.empty(), broken_reference);
  }
}

TEST(Quirel, MapsThatComeOutUnchanged) {
  struct Case {
    const char* name;
    std::vector<int> disp;
    const char* radius;
  };
  // With radius 0 the window is the pixel itself, so its median is its own value. In a uniform map
  // each window holds only 77, whatever the weights.
  const Case cases[] = {{"radius 0", random_values(kWidth * kHeight, 3), "0"},
                        {"uniform map", std::vector<int>(kWidth * kHeight, 77), "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    write_rgb(dir + "ref.tif", random_values(3 * kWidth * kHeight, 4), kWidth, kHeight);
    write_gray(dir + "disp.tif", c.disp, kWidth, kHeight);
    write_text(dir + "quirel_input.txt",
               parameter_file("ref.tif", "disp.tif", c.radius, "3", "10", "out.tif"));
    const program_result r = run_in(dir, QUIREL_PATH);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_gray(dir + "out.tif"), c.disp);
  }
}

TEST(Quirel, EqualWeightsGiveTheLowerLevel) {
  // A uniform reference and a huge sigma_space give every window pixel weight 1.
  const std::string dir = make_scratch_dir();
  // Six samples make two RGB pixels of the same colour, so the colour term cannot tell them apart.
  write_rgb(dir + "ref.tif", std::vector<int>(6, 100), 2, 1);
  write_gray(dir + "disp.tif", {20, 10}, 2, 1);
  // With radius 1 the window of either pixel takes in both, 20 and 10, at equal weight. Half of
  // the total weight is reached at 10 already, so both pixels become 10. The square of 1e100 is
  // 1e200, still finite, so the sigma is accepted.
  write_text(dir + "quirel_input.txt",
             parameter_file("ref.tif", "disp.tif", "1", "1e100", "10", "out.tif"));
  ASSERT_EQ(run_in(dir, QUIREL_PATH).status, 0);
  EXPECT_EQ(read_gray(dir + "out.tif"), (std::vector<int>{10, 10}));
}

TEST(Quirel, Failures) {
  struct Case {
    const char* name;
    std::string image, disp, radius, sigma_space, out;
    // Every case spells this out, because tail comes after it in the positional initialisers.
    bool disp_matches = true;
    std::string tail;  // what follows the six echo lines
  };
  const std::string e = "Error in quirel_input.txt: ";
  // The tails also fix the order of the checks. The .bmp output name is refused only after both
  // smoothing lines, while a bad reference name is reported although missing.tif does not exist
  // either. Extensions are case-sensitive: tif and TIF are accepted, Tif is not.
  const Case cases[] = {
      {"bmp output name", "ref.tif", "disp.tif", "1", "3", "out.bmp", true,
       kSmoothing + "Filename extension for out.bmp not recognized!\n" + kUnsupported},
      {"unrecognised reference name", "ref.Tif", "missing.tif", "1", "3", "out.tif", true,
       "Filename extension for ref.Tif not recognized!\n" + kUnsupported},
      {"unrecognised map name", "ref.tif", "disp", "1", "3", "out.tif", true,
       "Filename extension for disp not recognized!\n" + kUnsupported},
      {"negative radius", "ref.tif", "disp.tif", "-1", "3", "out.tif", true,
       e + "radius must be 0 or more (got -1)\n"},
      {"radius too large", "ref.tif", "disp.tif", "40000", "3", "out.tif", true,
       e + "radius 40000 is too large (at most 23169)\n"},
      {"zero sigma", "ref.tif", "disp.tif", "1", "0", "out.tif", true,
       e + "sigma_space must have a non-zero, finite square (got 0)\n"},
      {"sizes differ", "ref.tif", "disp.tif", "1", "3", "out.tif", false,
       "Error: the reference image (ref.tif) is 5 x 4 but the disparity map (disp.tif) is 5 x 3; "
       "both must have the same size\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    write_rgb(dir + "ref.tif", random_values(3 * 5 * 4, 5), 5, 4);
    // The reference is 5 x 4; a height of 3 gives the 5 x 3 map quoted in the message about
    // differing sizes.
    const int disp_height = c.disp_matches ? 4 : 3;
    write_gray(dir + "disp.tif", random_values(5 * disp_height, 6), 5, disp_height);
    write_text(dir + "quirel_input.txt",
               parameter_file(c.image, c.disp, c.radius, c.sigma_space, "10", c.out));
    const program_result r = run_in(dir, QUIREL_PATH);
    // All six lines are echoed even when a value is refused, so the range checks come after the
    // whole file has been read and printed.
    EXPECT_EQ(r.out, echo(c.image, c.disp, c.radius, c.sigma_space, "10", c.out) + c.tail);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    EXPECT_FALSE(file_exists(dir + c.out));
  }
}

TEST(Quirel, FailedWriteEndsTheRunWhateverTheThreads) {
  // With more than one thread a PNG map is encoded as its rows come and written from a thread of
  // its own: the run must still end with the in-order run's lines, status and stderr, without a
  // file and without the timing lines of a complete run.
  struct Case {
    const char* name;
    std::string out;
    std::string tail;  // what follows the smoothing's lines on standard output
    std::string err;   // the start of standard error
  };
  // no_such_dir is never made, so creating the PNG file fails. That message goes to standard
  // error, which leaves the tail on standard output empty.
  const Case cases[] = {
      {"unsupported extension", "out.bmp",
       "Filename extension for out.bmp not recognized!\n" + kUnsupported, ""},
      {"PNG file that cannot be created", "no_such_dir/out.png", "",
       "cannot create output file no_such_dir/out.png"},
  };
  // One directory serves all the runs: the images are written once and the parameter file is
  // overwritten each time. This works because no run may leave an output file, as the last check
  // of the loop verifies.
  const std::string dir = make_scratch_dir();
  write_rgb(dir + "ref.png", random_values(3 * kWidth * kHeight, 3), kWidth, kHeight);
  write_gray(dir + "disp.png", random_values(kWidth * kHeight, 4), kWidth, kHeight);
  for (const Case& c : cases) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      write_text(dir + "quirel_input.txt",
                 parameter_file("ref.png", "disp.png", "2", "9", "25", c.out));
      const program_result r =
          run_in(dir, QUIREL_PATH, std::string("STEREO_THREADS=") + threads, "--verbose");
      // The smoothing lines must be complete although the write fails, also when rows are encoded
      // while the smoothing is still going on.
      EXPECT_EQ(r.out, echo("ref.png", "disp.png", "2", "9", "25", c.out) + kSmoothing + c.tail);
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(r.signaled);
      // rfind from position 0 finds the text only at the very start, which makes this a prefix
      // test. An empty err matches any output, so the whole text is printed on failure.
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      // The run is started with --verbose, so a missing timing line is due to the failure and not
      // to the lines being switched off.
      EXPECT_EQ(r.err.find("quirel: "), std::string::npos) << r.err;
      EXPECT_FALSE(file_exists(dir + c.out));
    }
  }
}

TEST(Quirel, MissingOrMalformedEntries) {
  struct Case {
    const char* name;
    std::string file, out;
  };
  const std::string e = "Error in quirel_input.txt: ";
  // Entries may be separated by spaces as well as line breaks. Each is echoed once it has been
  // read, so the output stops at the first bad one: with "wide" as entry 4, three lines appear and
  // c.tif is not reached.
  const Case cases[] = {
      {"missing sixth entry", "a.tif b.tif 1 2 3",
       "reference image = a.tif\ndisparity map = b.tif\nradius = 1\nsigma_space = 2\n"
       "sigma_color = 3\n" +
           e + "entry 6 (smoothed disparity map) is missing\n"},
      {"empty file", "", e + "entry 1 (reference image) is missing\n"},
      {"sigma is a word", "a.tif b.tif 1 wide 3 c.tif",
       "reference image = a.tif\ndisparity map = b.tif\nradius = 1\n" + e +
           "entry 4 (sigma_space) is not a number: \"wide\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    // No images are written here, and the exact output shows that the faulty entry is reported
    // without any complaint about them.
    write_text(dir + "quirel_input.txt", c.file);
    const program_result r = run_in(dir, QUIREL_PATH);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
