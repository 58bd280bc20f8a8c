// End-to-end runs of tolvane in a scratch directory: standard output, exit status and maps; the
// command line shared with quirel.
#include <fcntl.h>
#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "gtest/gtest.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "png/png_io.h"
#include "tests/program_runner.h"
#include "util/c_array.h"

namespace {

// The expected messages in RefusedImages spell this size out as 17 x 9, so a change here must be
// carried into those strings. The map helpers below also take it for granted instead of receiving
// a size.
const int kWidth = 17, kHeight = 9;

// A textured pair: the right image is the left one shifted by 3 columns, with fresh texture
// entering at the right border.
void write_pair(const std::string& dir, const std::string& ext) {
  // The fixed seed gives the same texture on every call within a build, so tests that write the
  // pair into several directories work on equal pixels.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(0, 255);
  std::vector<int> wide(3 * (kWidth + 3) * kHeight);
  for (int& v : wide) v = sample(rng);
  std::vector<int> left(3 * kWidth * kHeight), right(3 * kWidth * kHeight);
  for (int i = 0; i < kHeight; ++i)
    for (int j = 0; j < kWidth; ++j)
      for (int c = 0; c < 3; ++c) {
        // Left column 5 and right column 2 both read strip column 5, which is the shift of 3.
        // Right columns 14 to 16 read strip columns 17 to 19, which the left image does not
        // contain.
        left[3 * (i * kWidth + j) + c] = wide[3 * (i * (kWidth + 3) + j) + c];
        right[3 * (i * kWidth + j) + c] = wide[3 * (i * (kWidth + 3) + j + 3) + c];
      }
  std::string l = dir + "left." + ext, r = dir + "right." + ext;
  ASSERT_EQ(write_rgb_image(l.data(), left.data(), kWidth, kHeight), 0);
  ASSERT_EQ(write_rgb_image(r.data(), right.data(), kWidth, kHeight), 0);
}

// The 16 entries of a parameter file, kept as text so that a test can write any spelling, even one
// that is not a number. The defaults fit the file names of write_pair with extension tif; tests
// override single members.
struct params {
  std::string image1 = "left.tif", image2 = "right.tif";
  std::string min_d = "0", max_d = "5";
  std::string disp1 = "disp1.tif", disp2 = "disp2.tif", occ1 = "occ1.tif", occ2 = "occ2.tif";
  std::string radius = "1", alpha = "0.9", cost_color = "7", cost_gradient = "2.0";
  std::string disp_tol = "0", radius_smooth = "2", sigma_space = "9.0", sigma_color = "25.50";

  // The order is that of the parameter file and must match kEchoLabels position by position. The
  // conversions in echo() and the 1-based entry numbers in the refusal tests depend on it too.
  std::vector<std::string> entries() const {
    return {image1, image2,      min_d,         max_d,    disp1,         disp2,
            occ1,   occ2,        radius,        alpha,    cost_color,    cost_gradient,
            disp_tol, radius_smooth, sigma_space, sigma_color};
  }
  // The separator also follows the last entry, so text appended by a caller starts a new word or
  // line.
  std::string file(const char* separator = "\n") const {
    std::string text;
    for (const std::string& e : entries()) text += e + separator;
    return text;
  }
};

// The textured pair as left.png / right.png in dir, and the parameters that read it.
params png_pair_in(const std::string& dir) {
  // Just the input names change to PNG; the four maps keep their .tif names unless the test sets
  // others.
  write_pair(dir, "png");
  params p;
  p.image1 = "left.png";
  p.image2 = "right.png";
  return p;
}

// Entry k of params::entries() is echoed under label k. The help text is searched for the same
// labels in the same order.
const char* const kEchoLabels[16] = {"image 1",
                                     "image 2",
                                     "min disparity for image 1",
                                     "max disparity for image 1",
                                     "disparity map for image 1",
                                     "disparity map for image 2",
                                     "occluded pixel map for image 1",
                                     "occluded pixel map for image 2",
                                     "radius",
                                     "alpha",
                                     "truncation (color)",
                                     "truncation (gradient)",
                                     "disparity tolerance",
                                     "radius to smooth occlusions",
                                     "sigma_space",
                                     "sigma_color"};

// The first n echo lines, with the values as the program prints them.
std::string echo(const params& p, int n = 16) {
  // The five floating-point entries are converted before the cut to n lines, and std::stod throws
  // on text that is no number. So p must hold readable numbers there even when a small n leaves
  // them out of the result.
  std::vector<std::string> shown = p.entries();
  // The program shows doubles in the short %g form, not as they stand in the file: "25.50" becomes
  // "25.5", "2.0" becomes "2" and "9.0" becomes "9". The other entries are expected exactly as
  // written.
  auto g = [](const std::string& s) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", std::stod(s));
    return std::string(buffer);
  };
  // Zero-based positions of alpha, the two truncations, sigma_space and sigma_color.
  for (int k : {9, 10, 11, 14, 15}) shown[k] = g(shown[k]);
  std::string text;
  for (int k = 0; k < n; ++k) text += std::string(kEchoLabels[k]) + " = " + shown[k] + "\n";
  return text;
}

// Stages are numbered from 1 and both ends are included. Each gives two lines: stage_lines(1, 1)
// is "Getting the disparity map for image 1 ..." and then the same words with "... done.". A run
// that fails while writing a map still shows the "done" line of that map's stage, so failure tests
// pass the failing stage as `to`.
std::string stage_lines(int from, int to) {
  static const char* const kStages[8] = {
      "Getting the disparity map for image 1", "Getting the disparity map for image 2",
      "Detecting occlusions in depth map for image 1", "Detecting occlusions in image 2",
      "Filling occlusions in image 1",          "Filling occlusions in image 2",
      "Smoothing occlusions in image 1",        "Smoothing occlusions in image 2"};
  std::string text;
  for (int s = from; s <= to; ++s) {
    text += std::string(kStages[s - 1]) + " ...\n" + kStages[s - 1] + " ... done.\n";
  }
  return text;
}

// The line that follows "Filename extension for NAME not recognized!" on standard output.
const std::string kUnsupported = "Supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, JPG\n";

// The check is an EXPECT because googletest's ASSERT macros return without a value and so cannot
// stand in a function that returns a vector. After a failed load the helper therefore still
// reaches its return.
std::vector<int> load_gray(const std::string& path, int* w, int* h) {
  int* raw = nullptr;
  // The loader is given data() of a local copy, since data() of the const path would be a pointer
  // to const characters.
  std::string name = path;
  EXPECT_EQ(load_image(name.data(), &raw, w, h), 0);
  // owner holds the loader's array while its values are copied, so the returned vector does not
  // depend on that array.
  c_array<int> owner(raw);
  return std::vector<int>(raw, raw + static_cast<std::size_t>(*w) * *h);
}

std::vector<int> load_rgb(const std::string& path) {
  int* raw = nullptr;
  int w = 0, h = 0;
  std::string name = path;
  EXPECT_EQ(load_rgb_image(name.data(), &raw, &w, &h), 0);
  c_array<int> owner(raw);
  // Three values per pixel, so a 17 x 9 image gives 459 of them. The cast widens the product
  // before the multiplication by h.
  return std::vector<int>(raw, raw + 3 * static_cast<std::size_t>(w) * h);
}

// The 8-bit disparity files hold scaled levels, not disparities. Expected maps go through this
// step with the disparity range of their own image: 0 to 5 for image 1 becomes -5 to 0 for image
// 2. disp is taken by value so that its data() is a modifiable pointer.
std::vector<int> normalized(std::vector<int> disp, int min_d, int max_d) {
  std::vector<int> out(disp.size());
  normalize_image(disp.data(), out.data(), static_cast<int>(disp.size()), min_d, max_d);
  return out;
}

// The maps of a complete run with the default params on left.png / right.png, composed from the
// plain functions: searched1/2 as the searches leave them, d1/d2 after smoothing.
struct composed_run {
  // The program writes each disparity file twice, first after its search and again after
  // smoothing. A run that ends early leaves searched1/2 in the files, a complete one d1/d2.
  std::vector<int> searched1, searched2, d1, d2, o1, o2;
};
composed_run compose_default_run(const std::string& dir) {
  // The inputs are read back from dir, so dir must still hold a readable PNG pair of 17 x 9. The
  // literals below repeat the defaults of params, so a test that changes the range, radius, costs
  // or sigmas cannot compare with this result.
  std::vector<int> I1 = load_rgb(dir + "left.png"), I2 = load_rgb(dir + "right.png");
  const int n = kWidth * kHeight;
  composed_run c;
  for (std::vector<int>* map : {&c.d1, &c.d2, &c.o1, &c.o2}) map->assign(n, 0);
  compute_disparity_map(kWidth, kHeight, I1.data(), I2.data(), 0, 5, 1, 0.9, 7, 2, c.d1.data());
  // For image 2 the images change places and the range is negated and turned round. A left pixel
  // at column j lies at column j - 3 in the right image, so its partner finds it again at -3,
  // inside -5 to 0.
  compute_disparity_map(kWidth, kHeight, I2.data(), I1.data(), -5, 0, 1, 0.9, 7, 2, c.d2.data());
  // The copies must be taken here, because the fills and the smoothing below change d1 and d2 in
  // place.
  c.searched1 = c.d1;
  c.searched2 = c.d2;
  // Each check reads both disparity maps, so both checks have to come before the first fill.
  // Filling d1 earlier would make the check of image 2 compare against filled values.
  detect_occlusion(kWidth, kHeight, c.d1.data(), c.d2.data(), 0, 5, 0, c.o1.data());
  detect_occlusion(kWidth, kHeight, c.d2.data(), c.d1.data(), -5, 0, 0, c.o2.data());
  fill_occlusion_left_right(kWidth, kHeight, c.d1.data(), c.o1.data(), 0, 5);
  fill_occlusion_right_left(kWidth, kHeight, c.d2.data(), c.o2.data(), -5, 0);
  // Each map is smoothed with the colours of its own image as guide, and with the occlusion map
  // and the range that belong to it.
  smooth_occlusion_weighted_median(kWidth, kHeight, I1.data(), c.d1.data(), c.o1.data(), 0, 5, 2,
                                   9.0, 25.5);
  smooth_occlusion_weighted_median(kWidth, kHeight, I2.data(), c.d2.data(), c.o2.data(), -5, 0, 2,
                                   9.0, 25.5);
  return c;
}

TEST(Tolvane, MissingParameterFilePrintsOnlyItsName) {
  const std::string dir = make_scratch_dir();
  // The scratch directory holds no parameter file at this point. Since the whole of standard
  // output is compared, an echo line ahead of the message would fail the test as well.
  const program_result r = run_in(dir, TOLVANE_PATH);
  EXPECT_EQ(r.out, "tolvane_input.txt not found!\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Tolvane, CompleteRunWritesTheSmoothedMaps) {
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  write_text(dir + "tolvane_input.txt", p.file());
  const program_result r = run_in(dir, TOLVANE_PATH);
  EXPECT_EQ(r.out, echo(p) + stage_lines(1, 8));
  EXPECT_EQ(r.err, "");
  // The status is asserted because the comparisons below need the four files the run leaves
  // behind.
  ASSERT_EQ(r.status, 0);

  const composed_run c = compose_default_run(dir);
  const std::vector<int>&d1 = c.d1, &d2 = c.d2, &o1 = c.o1, &o2 = c.o2;
  const int n = kWidth * kHeight;
  int w = 0, h = 0;
  // The disparity files are compared after scaling, the occlusion maps as they are, since
  // detect_occlusion already gives them as gray levels; 255 marks a pixel that passed the check.
  EXPECT_EQ(load_gray(dir + "disp1.tif", &w, &h), normalized(d1, 0, 5));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_EQ(load_gray(dir + "disp2.tif", &w, &h), normalized(d2, -5, 0));
  EXPECT_EQ(load_gray(dir + "occ1.tif", &w, &h), o1);
  EXPECT_EQ(load_gray(dir + "occ2.tif", &w, &h), o2);
  // Most of image 1 is consistent at the true shift of 3.
  int at_three = 0;
  // The comparisons above rest on the library's own functions and say nothing about whether the
  // disparities are right. This count ties the map to the known shift: of 153 pixels, at least 77
  // must have disparity 3.
  for (int v : d1) at_three += v == 3;
  EXPECT_GT(at_three, n / 2);
}

// The run with one thread comes first and serves as the reference for the others. "junk" stands
// for a setting that is no number: it too must give a normal run with the same files.
TEST(Tolvane, ThreadCountChangesNothing) {
  // With more than one thread, PNG maps are encoded beside the stages, the smoothed ones as
  // their rows come.
  for (const std::string extension : {"tif", "png"}) {
    const std::string dir = make_scratch_dir();
    params p = png_pair_in(dir);
    p.min_d = "-2";
    p.max_d = "6";
    std::vector<std::string> maps;
    // The substring keeps the name up to and including its dot, so "disp1.tif" gives "disp1." and
    // then "disp1.png".
    for (std::string* name : {&p.disp1, &p.disp2, &p.occ1, &p.occ2}) {
      *name = name->substr(0, name->find('.') + 1) + extension;
      maps.push_back(*name);
    }
    write_text(dir + "tolvane_input.txt", p.file());
    std::vector<std::string> first;
    for (const char* threads : {"1", "2", "3", "junk"}) {
      SCOPED_TRACE(extension + ", threads " + threads);
      const program_result r = run_in(dir, TOLVANE_PATH, std::string("TOLVANE_THREADS=") + threads);
      EXPECT_EQ(r.out, echo(p) + stage_lines(1, 8));
      ASSERT_EQ(r.status, 0);
      std::vector<std::string> files;
      // All runs of one extension share a directory and overwrite each other's maps, so the files
      // must be read before the next run starts. Whole files are compared, which covers the
      // encoding as well as the pixels.
      for (const std::string& m : maps) files.push_back(read_text(dir + m));
      if (first.empty()) {
        first = files;
      } else {
        EXPECT_EQ(files, first);
      }
    }
  }
}

TEST(Tolvane, LayoutOfTheParameterFile) {
  // Entries spread over lines in any way, and extra entries, give the same run; long names work.
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  // 124 characters in all, to reach past a short fixed name buffer.
  p.disp1 = std::string(120, 'd') + ".png";
  p.occ2 = "o2.PNG";
  // Two spaces and a tab after each entry put the whole file on one line; the insertion then adds
  // a line break and an empty line ahead of the last entry.
  std::string text = p.file("  \t");
  text.insert(text.find("o2.PNG"), "\n\n");
  // The words after entry 16 must be neither echoed nor refused.
  write_text(dir + "tolvane_input.txt", text + "\nextra 1 2 3 not read\n");
  const program_result r = run_in(dir, TOLVANE_PATH);
  EXPECT_EQ(r.out, echo(p) + stage_lines(1, 8));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(file_exists(dir + p.disp1));
  EXPECT_TRUE(file_exists(dir + "o2.PNG"));
}

TEST(Tolvane, RadiusZeroAndSingleDisparity) {
  struct Case {
    const char* name;
    std::string min_d, max_d, radius;
  };
  // In the second case min and max are both 3, so the scaling to gray levels has a range of width
  // 0; the files are then expected to hold 0 in each pixel rather than the result of a division by
  // zero.
  const Case cases[] = {{"radius 0 compares pixel by pixel", "0", "5", "0"},
                        {"one disparity writes 0 everywhere", "3", "3", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    write_pair(dir, "tif");
    params p;
    p.min_d = c.min_d;
    p.max_d = c.max_d;
    p.radius = c.radius;
    write_text(dir + "tolvane_input.txt", p.file());
    const program_result r = run_in(dir, TOLVANE_PATH);
    EXPECT_EQ(r.out, echo(p) + stage_lines(1, 8));
    ASSERT_EQ(r.status, 0);
    int w = 0, h = 0;
    const std::vector<int> d1 = load_gray(dir + "disp1.tif", &w, &h);
    // The two strings are equal just in the single-disparity case.
    if (c.min_d == c.max_d) {
      EXPECT_EQ(d1, std::vector<int>(kWidth * kHeight, 0));
      EXPECT_EQ(load_gray(dir + "disp2.tif", &w, &h), std::vector<int>(kWidth * kHeight, 0));
    } else {
      std::vector<int> I1 = load_rgb(dir + "left.tif"), I2 = load_rgb(dir + "right.tif");
      std::vector<int> raw(kWidth * kHeight);
      // The seventh argument is the radius, 0 here; the rest are the defaults. compose_default_run
      // cannot be used, since it searches with radius 1 and reads PNG files.
      compute_disparity_map(kWidth, kHeight, I1.data(), I2.data(), 0, 5, 0, 0.9, 7, 2,
                            raw.data());
      // Pixels that pass the check keep the winner-takes-all disparity.
      const std::vector<int> occ1 = load_gray(dir + "occ1.tif", &w, &h);
      const std::vector<int> scaled = normalized(raw, 0, 5);
      for (int k = 0; k < kWidth * kHeight; ++k) {
        // Filling and smoothing may change the pixels that failed the check, so those are left
        // out. For the others the final file must still show the raw search result, scaled.
        if (occ1[k] == 255) {
          EXPECT_EQ(d1[k], scaled[k]) << k;
        }
      }
    }
  }
}

TEST(Tolvane, UnsupportedExtensions) {
  // Image 2: after the echo and image 1's load, before any stage.
  {
    const std::string dir = make_scratch_dir();
    write_pair(dir, "tif");
    params p;
    // No right.bmp exists in dir, yet the message is about its extension: the name is judged
    // before the file is opened.
    p.image2 = "right.bmp";
    write_text(dir + "tolvane_input.txt", p.file());
    const program_result r = run_in(dir, TOLVANE_PATH);
    EXPECT_EQ(r.out, echo(p) + "Filename extension for right.bmp not recognized!\n" + kUnsupported);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir + "disp1.tif"));
  }
  // Occlusion map of image 1: both disparity maps written, stage 3 run, then the failure.
  {
    const std::string dir = make_scratch_dir();
    write_pair(dir, "tif");
    params p;
    // The one dot stands in the directory part, so the file name itself has no extension.
    p.occ1 = "maps.old/occ1";
    write_text(dir + "tolvane_input.txt", p.file());
    const program_result r = run_in(dir, TOLVANE_PATH);
    // The third stage reports "done" before its map is written, so its two lines come ahead of the
    // error. occ2.tif must not appear, as stage 4 does not start.
    EXPECT_EQ(r.out, echo(p) + stage_lines(1, 3) +
                         "Filename extension for maps.old/occ1 not recognized!\n" + kUnsupported);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(file_exists(dir + "disp1.tif"));
    EXPECT_TRUE(file_exists(dir + "disp2.tif"));
    EXPECT_FALSE(file_exists(dir + "occ2.tif"));
  }
}

TEST(Tolvane, FailedWriteEndsTheRunAfterItsStage) {
  // PNG maps are encoded while the next stage runs; a write that fails must still end the run
  // right after its own stage, with the maps before it complete, whatever the thread count.
  struct write_case {
    // It is compared through std::string below, so the characters decide and not the addresses of
    // two literals.
    const char* map;  // which output is unwritable
    int last_stage;
  };
  // The four writes follow stages 1 to 4 in this order, so the stage number also tells how many
  // maps should have been written: for occ1 it is 3, with disp1 and disp2 complete.
  for (const write_case c : {write_case{"disp1", 1}, write_case{"disp2", 2},
                             write_case{"occ1", 3}, write_case{"occ2", 4}}) {
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string(c.map) + " with threads " + threads);
      const std::string dir = make_scratch_dir();
      params p = png_pair_in(dir);
      p.disp1 = "disp1.png";
      p.disp2 = "disp2.png";
      p.occ1 = "occ1.png";
      p.occ2 = "occ2.png";
      std::string* target = c.map == std::string("disp1")   ? &p.disp1
                            : c.map == std::string("disp2") ? &p.disp2
                            : c.map == std::string("occ1")  ? &p.occ1
                                                            : &p.occ2;
      *target = "no_such_dir/" + *target;
      // The echo shows the changed path too, so the file and the expected output both come from p
      // after the change.
      write_text(dir + "tolvane_input.txt", p.file());
      const program_result r = run_in(dir, TOLVANE_PATH, std::string("TOLVANE_THREADS=") + threads);
      // With two threads the next stage may already be at work when the write fails. Its lines
      // must not show, so the output has to be the same as with one thread.
      EXPECT_EQ(r.out, echo(p) + stage_lines(1, c.last_stage));
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(r.signaled);
      // The message must carry the full path from the parameter file, including the directory that
      // does not exist.
      EXPECT_NE(r.err.find("cannot create output file " + *target), std::string::npos) << r.err;
      // The maps written before are complete.
      const composed_run full = compose_default_run(dir);
      int w = 0, h = 0;
      if (c.last_stage > 1) {
        // searched1 and not d1: the run ended before the smoothing stage could replace the file.
        // The same holds for searched2 below.
        EXPECT_EQ(load_gray(dir + "disp1.png", &w, &h), normalized(full.searched1, 0, 5));
      }
      if (c.last_stage > 2) {
        EXPECT_EQ(load_gray(dir + "disp2.png", &w, &h), normalized(full.searched2, -5, 0));
      }
      if (c.last_stage > 3) {
        EXPECT_EQ(load_gray(dir + "occ1.png", &w, &h), full.o1);
      }
      // When occ2 is the target its path lies in no_such_dir, and in the other cases the run ends
      // before stage 4, so this name must not exist in any case.
      EXPECT_FALSE(file_exists(dir + "occ2.png"));
    }
  }
}

// An 8-bit RGB copy of an RGB image array with a text chunk whose CRC is wrong: libpng warns
// "tEXt: CRC error" on reading it and goes on.
void write_png_with_bad_text_crc(const std::string& path, const std::vector<int>& rgb, int w,
                                 int h) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Each int is narrowed to a byte, so rgb must hold values from 0 to 255 with three per pixel.
  // rows points into this vector, which therefore has to stay unchanged until the image is
  // written.
  std::vector<png_byte> bytes(rgb.begin(), rgb.end());
  std::vector<png_bytep> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) rows[y] = bytes.data() + static_cast<std::size_t>(3) * w * y;
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The braces set the fields not named below to zero before libpng reads the structure.
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  char key[] = "Comment";
  char value[] = "right view";
  text.key = key;
  text.text = value;
  // The text has to be attached before png_write_info, which writes the chunk ahead of the image
  // data. That is also why the first "tEXt" found below is the chunk's type and not a chance match
  // in compressed pixels.
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
  // The chunk is length, "tEXt", data, CRC: flip one bit of the CRC.
  std::string file = read_text(path);
  const std::size_t at = file.find("tEXt");
  ASSERT_NE(at, std::string::npos);
  // A chunk's length is four bytes, highest first, just before its type, so the byte ahead of
  // "tEXt" is the lowest one. It is enough for data under 256 bytes: "Comment", a zero byte and
  // "right view" make 7 + 1 + 10 = 18. The CRC then starts 4 + 18 = 22 bytes after the start of
  // the type.
  const std::size_t length = static_cast<unsigned char>(file[at - 1]);
  file[at + 4 + length] = static_cast<char>(file[at + 4 + length] ^ 1);
  write_text(path, file);
}

// Runs tolvane in dir with one thread and with two, which decode image 2 ahead: stdout, stderr,
// status and disp2.tif must be the same; the status is 1 exactly when broken, and `warning`
// appears `warnings` times on stderr.
void expect_same_as_in_order_load(const std::string& dir, bool broken, const std::string& warning,
                                  std::size_t warnings) {
  const program_result one = run_in(dir, TOLVANE_PATH, "TOLVANE_THREADS=1");
  // The second run writes the same file name, so the first map is read in between.
  const std::string disp2 = read_text(dir + "disp2.tif");
  const program_result two = run_in(dir, TOLVANE_PATH, "TOLVANE_THREADS=2");
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(two.err, one.err);
  EXPECT_EQ(two.status, one.status);
  EXPECT_EQ(read_text(dir + "disp2.tif"), disp2);
  // The status is checked on the first run; the comparison above carries the result over to the
  // second. The count of warnings below works the same way.
  EXPECT_EQ(one.status, broken ? 1 : 0);
  std::size_t found = 0;
  // The search resumes one character after each hit, so several messages in one stream are counted
  // one by one.
  for (std::size_t at = one.err.find(warning); at != std::string::npos;
       at = one.err.find(warning, at + 1)) {
    ++found;
  }
  EXPECT_EQ(found, warnings) << one.err;
}

TEST(Tolvane, ImageDecodedAheadKeepsEveryMessageInPlace) {
  // Image 2 is decoded while image 1 loads, and both are first decoded with libpng's messages
  // held back; whatever either prints must come out once, as in a run that loads them one after
  // the other (one thread).
  struct load_case {
    const char* what;
    bool image2_warns;    // image 2 has a bad text chunk: libpng warns while reading it
    bool image1_broken;   // image 1 cut short: the run ends at its load
    // The default lets the cases without this flag give just two values.
    bool image1_warns = false;
  };
  for (const load_case c :
       {load_case{"plain", false, false}, load_case{"warning", true, false},
        load_case{"broken image 1", true, true}, load_case{"image 1 warns", false, false, true},
        load_case{"both warn", true, false, true}}) {
    SCOPED_TRACE(c.what);
    const std::string dir = make_scratch_dir();
    params p = png_pair_in(dir);
    if (c.image2_warns) {
      // The pixels are read from the intact file and written back with the damaged chunk, so the
      // warning is the one difference between the cases.
      const std::vector<int> right = load_rgb(dir + "right.png");
      write_png_with_bad_text_crc(dir + "right.png", right, kWidth, kHeight);
    }
    if (c.image1_warns) {
      const std::vector<int> left = load_rgb(dir + "left.png");
      write_png_with_bad_text_crc(dir + "left.png", left, kWidth, kHeight);
    }
    if (c.image1_broken) {
      const std::string left = read_text(dir + "left.png");
      // Half of the file leaves the signature in place but not the whole image, so the load starts
      // and then fails.
      write_text(dir + "left.png", left.substr(0, left.size() / 2));
    }
    write_text(dir + "tolvane_input.txt", p.file());
    // In the broken case image 2 is damaged as well, yet no "CRC error" is expected: one thread
    // ends at image 1 and does not reach image 2, so a warning held back from decoding ahead must
    // be dropped. Otherwise the two flags add up, giving 2 when both images warn.
    expect_same_as_in_order_load(
        dir, c.image1_broken, "CRC error",
        c.image1_broken ? 0 : static_cast<std::size_t>(c.image1_warns) + c.image2_warns);
  }
}

TEST(Tolvane, JpegImageDecodedAheadKeepsEveryMessageInPlace) {
  // The same for a JPEG pair: image 2 is decoded into packed colours while image 1 loads, with
  // libjpeg's messages held back; a file cut short in its data makes libjpeg warn, one cut
  // short in its header ends the run at its load.
  struct load_case {
    const char* what;
    bool image2_warns;
    bool image1_broken;
    bool image1_warns;
  };
  for (const load_case c : {load_case{"plain", false, false, false},
                            load_case{"image 2 warns", true, false, false},
                            load_case{"broken image 1", true, true, false},
                            load_case{"both warn", true, false, true}}) {
    SCOPED_TRACE(c.what);
    const std::string dir = make_scratch_dir();
    write_pair(dir, "jpg");
    params p;
    p.image1 = "left.jpg";
    p.image2 = "right.jpg";
    // Cut halfway through the entropy-coded data, after the start of scan (0xFF 0xDA).
    auto cut_data = [&](const std::string& name) {
      const std::string bytes = read_text(dir + name);
      // Inside the compressed data a 0xFF byte is followed by a zero byte or a restart marker, so
      // this pair of bytes cannot turn up there and the last match is a real start of scan.
      const std::size_t scan = bytes.rfind("\xFF\xDA");
      ASSERT_NE(scan, std::string::npos);
      // Keeps everything up to the marker and half of what follows. With the marker at 600 in a
      // file of 1000 bytes, 800 bytes stay. The header is whole, so decoding goes on with a
      // warning instead of failing.
      write_text(dir + name, bytes.substr(0, scan + (bytes.size() - scan) / 2));
    };
    if (c.image2_warns) cut_data("right.jpg");
    if (c.image1_warns) cut_data("left.jpg");
    // Thirty bytes end within the header, so no image size can be read and the load fails.
    if (c.image1_broken) write_text(dir + "left.jpg", read_text(dir + "left.jpg").substr(0, 30));
    write_text(dir + "tolvane_input.txt", p.file());
    // A broken image 1 says so itself before its error; image 2 is then never loaded.
    expect_same_as_in_order_load(
        dir, c.image1_broken, "Premature end of JPEG file",
        c.image1_broken ? 1 : static_cast<std::size_t>(c.image1_warns) + c.image2_warns);
  }
}

TEST(Tolvane, RefusedParameterFiles) {
  struct Case {
    const char* name;
    int entry;  // 1-based entry to change; 0 leaves the file whole
    std::string value;
    // An entry that cannot be read stops the echo at once, so entry 3 gives 2 lines. Values that
    // can be read but break a rule are refused after the whole file has been read, which gives 16.
    int echoed;  // echo lines before the refusal
    std::string line;
  };
  const std::string e = "Error in tolvane_input.txt: ";
  // "inf" and "nan" count as readable numbers, so they pass the reading and are refused after the
  // full echo, unlike "much" or "1e999". The square of 1e-200 is too small for a double and
  // becomes 0. For the cost limit, 2e33 x (1 - 0.9) is about 2e32, above 1e32, though 2e33 itself
  // is an ordinary double.
  const Case cases[] = {
      {"word for an integer", 3, "abc", 2,
       e + "entry 3 (min disparity for image 1) is not an integer of int range: \"abc\""},
      {"integer beyond int", 9, "3000000000", 8,
       e + "entry 9 (radius) is not an integer of int range: \"3000000000\""},
      {"number with trailing text", 13, "1x", 12,
       e + "entry 13 (disparity tolerance) is not an integer of int range: \"1x\""},
      {"word for a double", 10, "much", 9, e + "entry 10 (alpha) is not a number: \"much\""},
      {"double overflow", 16, "1e999", 15, e + "entry 16 (sigma_color) is not a number: \"1e999\""},
      {"min above max", 3, "6", 16,
       e + "min disparity for image 1 (6) is larger than max disparity for image 1 (5)"},
      {"range beyond int arithmetic", 3, "-2147483648", 16,
       e + "disparities must lie within -1073741823 .. 1073741823"},
      {"negative radius", 9, "-1", 16, e + "radius must be 0 or more (got -1)"},
      {"huge radius", 9, "23170", 16, e + "radius 23170 is too large (at most 23169)"},
      {"negative smoothing radius", 14, "-2", 16,
       e + "radius to smooth occlusions must be 0 or more (got -2)"},
      {"sigma 0", 15, "0", 16, e + "sigma_space must have a non-zero, finite square (got 0)"},
      {"sigma underflows", 16, "1e-200", 16,
       e + "sigma_color must have a non-zero, finite square (got 1e-200)"},
      {"sigma inf", 15, "inf", 16, e + "sigma_space must have a non-zero, finite square (got inf)"},
      {"sigma nan", 16, "nan", 16, e + "sigma_color must have a non-zero, finite square (got nan)"},
      {"alpha nan", 10, "nan", 16, e + "alpha must be a finite number (got nan)"},
      {"truncation inf", 12, "inf", 16, e + "truncation (gradient) must be a finite number (got inf)"},
      {"cost beyond 1e32", 11, "2e33", 16,
       e + "truncations too large: |truncation (color) x (1 - alpha)| + |truncation (gradient) "
           "x alpha| must be at most 1e+32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    write_pair(dir, "tif");
    params p;
    // The entry is replaced by position in the list, so the file is put together here and not by
    // params::file().
    std::vector<std::string> entries = p.entries();
    entries[c.entry - 1] = c.value;
    std::string text;
    for (const std::string& s : entries) text += s + "\n";
    write_text(dir + "tolvane_input.txt", text);
    const program_result r = run_in(dir, TOLVANE_PATH);
    // The echo lines of the entries read so far, then the refusal as the last line.
    const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
    // The output ends with a line break, so the search for the previous one starts two characters
    // from the end. If there is none, the refusal is the whole output and the head is empty.
    const std::string head = last == std::string::npos ? "" : r.out.substr(0, last + 1);
    const std::string tail = last == std::string::npos ? r.out : r.out.substr(last + 1);
    // Counting line breaks gives the number of echo lines. Their text is not compared here, since
    // echo() could not convert a word such as "much".
    EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), c.echoed);
    EXPECT_EQ(tail, c.line + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    EXPECT_FALSE(file_exists(dir + "disp1.tif"));
  }
}

TEST(Tolvane, MissingEntryAfterTheEchoOfTheOthers) {
  const std::string dir = make_scratch_dir();
  params p;
  std::vector<std::string> entries = p.entries();
  std::string text;
  // The first five entries are written, so the program echoes five lines and names entry 6,
  // counted from 1, as the one it lacks.
  for (int k = 0; k < 5; ++k) text += entries[k] + "\n";
  write_text(dir + "tolvane_input.txt", text);
  const program_result r = run_in(dir, TOLVANE_PATH);
  EXPECT_EQ(r.out, echo(p, 5) +
                       "Error in tolvane_input.txt: entry 6 (disparity map for image 2) is "
                       "missing\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Tolvane, RefusedImages) {
  struct Case {
    const char* name;
    int width2, height2;
    std::string line;
  };
  // The second case needs both images one column wide. With just one of them that narrow, the
  // check for equal sizes would answer first.
  const Case cases[] = {
      {"sizes differ", kWidth, kHeight + 1,
       "Error: image 1 (left.tif) is 17 x 9 but image 2 (right.tif) is 17 x 10; both images "
       "must have the same size\n"},
      {"one column", 1, kHeight,
       "Error: the images are 1 x 9; they must be at least 2 columns wide\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    std::vector<int> right(3 * c.width2 * c.height2, 9);
    std::string r2 = dir + "right.tif";
    ASSERT_EQ(write_rgb_image(r2.data(), right.data(), c.width2, c.height2), 0);
    std::vector<int> left(3 * c.width2 * kHeight, 9);
    std::string l = dir + "left.tif";
    // Follows image 2 in the one-column case and otherwise keeps the usual width, so the first
    // case differs in height alone: 17 x 9 against 17 x 10.
    const int left_width = c.width2 == 1 ? 1 : kWidth;
    // Gives the array its real size: three values for each pixel of the width just chosen.
    left.assign(3 * left_width * kHeight, 9);
    ASSERT_EQ(write_rgb_image(l.data(), left.data(), left_width, kHeight), 0);
    params p;
    write_text(dir + "tolvane_input.txt", p.file());
    const program_result r = run_in(dir, TOLVANE_PATH);
    EXPECT_EQ(r.out, echo(p) + c.line);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Tolvane, DamagedInputImageEndsWithStatusOne) {
  const std::string dir = make_scratch_dir();
  write_pair(dir, "tif");
  // The text begins with the eight signature bytes of a PNG file, so it looks like one at first;
  // what follows is no valid chunk.
  write_text(dir + "right.png", "\x89PNG\r\n\x1a\n this is not really a png");
  params p;
  p.image2 = "right.png";
  write_text(dir + "tolvane_input.txt", p.file());
  const program_result r = run_in(dir, TOLVANE_PATH);
  // The error goes to standard error, so standard output holds the full echo and nothing more: no
  // stage has started.
  EXPECT_EQ(r.out, echo(p));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.signaled);
  EXPECT_NE(r.err.find("right.png"), std::string::npos) << r.err;
}

// --- The command line ---

const std::string kTolvaneUsage =
    "Usage: tolvane [--pfm] [--kitti] [--middlebury NAME] [--subpixel] [--verbose] "
    "[PARAMETER_FILE]\n       tolvane [OPTIONS] LEFT RIGHT\n       tolvane --help | --version\n";
// Command-line errors are compared as whole strings, so the wording, spaces and line breaks here
// must equal what the program prints.
const std::string kQuirelUsage =
    "Usage: quirel [--verbose] [PARAMETER_FILE]\n       quirel [OPTIONS] IMAGE MAP -o OUT\n"
    "       quirel --help | --version\n";

TEST(CommandLine, OptionsAndTheirErrors) {
  struct option_case {
    const char* program;
    const char* arguments;
    int status;
    std::string out;  // the whole of standard output, or its start for --help
    std::string err;
  };
  // A wrong command line ends with status 2 and has its message and the usage text on standard
  // error. A parameter file that is not found ends with status 1 and a line on standard output.
  // After "--" an argument that looks like an option is a file name, and a lone "-" is one as
  // well.
  const std::vector<option_case> cases = {
      {TOLVANE_PATH, "--help", 0, kTolvaneUsage + "\nComputes a disparity map", ""},
      {QUIREL_PATH, "--help", 0, kQuirelUsage + "\nReplaces every pixel", ""},
      {TOLVANE_PATH, "--version", 0, "tolvane " STEREO_VERSION "\n", ""},
      {QUIREL_PATH, "--version", 0, "quirel " STEREO_VERSION "\n", ""},
      {TOLVANE_PATH, "--bogus", 2, "", "tolvane: unknown option '--bogus'\n" + kTolvaneUsage},
      {TOLVANE_PATH, "-p", 2, "", "tolvane: unknown option '-p'\n" + kTolvaneUsage},
      {QUIREL_PATH, "--pfm", 2, "", "quirel: unknown option '--pfm'\n" + kQuirelUsage},
      {QUIREL_PATH, "--kitti", 2, "", "quirel: unknown option '--kitti'\n" + kQuirelUsage},
      {TOLVANE_PATH, "--middlebury", 2, "", "tolvane: --middlebury needs a NAME\n" + kTolvaneUsage},
      {TOLVANE_PATH, "--middlebury ../x", 2, "",
       "tolvane: the --middlebury NAME may hold only letters, digits, '_' and '-'\n" +
           kTolvaneUsage},
      {TOLVANE_PATH, "a.txt b.txt c.txt", 2, "", "tolvane: too many arguments\n" + kTolvaneUsage},
      {QUIREL_PATH, "''", 2, "", "quirel: the parameter file name is empty\n" + kQuirelUsage},
      {TOLVANE_PATH, "--pfm elsewhere/run.txt", 1, "elsewhere/run.txt not found!\n", ""},
      {QUIREL_PATH, "-- --pfm", 1, "--pfm not found!\n", ""},
      {QUIREL_PATH, "-", 1, "- not found!\n", ""},
  };
  const std::string dir = make_scratch_dir();
  for (const option_case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    const program_result r = run_in(dir, c.program, "", c.arguments);
    EXPECT_EQ(r.status, c.status);
    if (std::string(c.arguments) == "--help") {
      // For --help, out holds just the beginning of the text, so only that many characters are
      // compared.
      EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
      EXPECT_NE(r.out.find("Example "), std::string::npos);
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
  }
  // --help lists every entry of the parameter file, in order.
  const std::string help = run_in(dir, TOLVANE_PATH, "", "--help").out;
  std::size_t at = 0;
  for (int k = 0; k < 16; ++k) {
    // Each search starts at the previous hit, so a label that stands in the help text only before
    // its predecessor is not found and the test fails.
    at = help.find(kEchoLabels[k], at);
    ASSERT_NE(at, std::string::npos) << kEchoLabels[k];
  }
}

TEST(CommandLine, ParameterFileGivenAsArgument) {
  // Image names inside the file stay relative to the current directory.
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  ASSERT_EQ(mkdir((dir + "runs").c_str(), 0755), 0);
  write_text(dir + "runs/pair1.txt", p.file());
  program_result r = run_in(dir, TOLVANE_PATH, "", "runs/pair1.txt");
  EXPECT_EQ(r.out, echo(p) + stage_lines(1, 8));
  EXPECT_EQ(r.status, 0);
  // The maps must land in the directory the program runs in, not beside the parameter file.
  EXPECT_TRUE(file_exists(dir + "occ2.tif"));
  EXPECT_FALSE(file_exists(dir + "runs/occ2.tif"));

  // Refusals name the file that was given.
  p.radius = "-1";
  write_text(dir + "runs/pair2.txt", p.file());
  r = run_in(dir, TOLVANE_PATH, "", "runs/pair2.txt");
  // "Error in runs/pair2.txt:" is 24 characters long. It follows the full echo, because a negative
  // radius is refused after all entries have been read; p was changed first, so echo(p) shows the
  // -1.
  EXPECT_EQ(r.out.substr(echo(p).size(), 24), "Error in runs/pair2.txt:");
  EXPECT_EQ(r.status, 1);
}

// The bytes of a little-endian float32 PFM of a map, bottom row first.
std::string expected_pfm(const std::vector<int>& map) {
  // The header reads "Pf", "17 9" and "-1"; the minus sign of the scale marks little-endian
  // samples.
  std::string bytes = "Pf\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n-1\n";
  for (int i = kHeight - 1; i >= 0; --i) {
    for (int j = 0; j < kWidth; ++j) {
      const float v = static_cast<float>(map[static_cast<std::size_t>(i) * kWidth + j]);
      std::uint32_t bits;
      // The float's bits are copied into an integer and written lowest byte first by shifting, so
      // the expected bytes do not depend on the byte order of the machine. 3.0f has the bits
      // 0x40400000 and gives 00 00 40 40.
      std::memcpy(&bits, &v, sizeof bits);
      for (int k = 0; k < 4; ++k) bytes += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
  }
  return bytes;
}

TEST(CommandLine, PfmHoldsTheRawSmoothedMaps) {
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  write_text(dir + "tolvane_input.txt", p.file());
  const program_result plain = run_in(dir, TOLVANE_PATH);
  ASSERT_EQ(plain.status, 0);
  const std::string disp1 = read_text(dir + "disp1.tif"), disp2 = read_text(dir + "disp2.tif");
  // Without the option no PFM file may be written. This has to be checked before the run with
  // --pfm creates one.
  EXPECT_FALSE(file_exists(dir + "disp1.pfm"));

  const program_result r = run_in(dir, TOLVANE_PATH, "", "--pfm");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_text(dir + "disp1.tif"), disp1);
  EXPECT_EQ(read_text(dir + "disp2.tif"), disp2);
  const composed_run c = compose_default_run(dir);
  // The PFM holds the disparities themselves, so the expected map is d1 without normalized().
  EXPECT_EQ(read_text(dir + "disp1.pfm"), expected_pfm(c.d1));
  // Image 2's disparities keep their sign.
  EXPECT_EQ(read_text(dir + "disp2.pfm"), expected_pfm(c.d2));

  // Two disparity files that would share one PFM file are refused before any image is read.
  p.disp2 = "disp1.png";
  write_text(dir + "tolvane_input.txt", p.file());
  // disp1.tif and disp1.png are different files, but both lead to the name disp1.pfm. The refusal
  // comes after the echo and before the first stage line.
  const program_result shared = run_in(dir, TOLVANE_PATH, "", "--pfm");
  EXPECT_EQ(shared.out, echo(p) +
                            "Error: with --pfm the disparity maps disp1.tif and disp1.png would "
                            "both be kept in disp1.pfm; give them different names\n");
  EXPECT_EQ(shared.status, 1);
  EXPECT_FALSE(file_exists(dir + "disp1.png"));
}

// A 16-bit gray PNG read back sample by sample.
std::vector<int> load_png16(const std::string& path, int* w, int* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<int> samples;
  // A file that cannot be read gives an empty vector and leaves *w and *h alone, so callers that
  // start them at 0 notice it in their size checks.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return samples;
  // libpng reports a file with 16-bit samples by this flag. It is checked before format is
  // overwritten with the requested layout, as afterwards it would be set in any case.
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_LINEAR, PNG_FORMAT_FLAG_LINEAR) << "16-bit expected";
  image.format = PNG_FORMAT_LINEAR_Y;
  // PNG_IMAGE_SIZE counts bytes and a sample takes two: a 17 x 9 image needs 306 bytes and so 153
  // samples.
  std::vector<png_uint_16> buffer(PNG_IMAGE_SIZE(image) / 2);
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return samples;
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  samples.assign(buffer.begin(), buffer.end());
  return samples;
}

TEST(CommandLine, KittiAndMiddleburyFilesHoldTheRawMaps) {
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  ASSERT_EQ(mkdir((dir + "maps").c_str(), 0755), 0);
  // Placing the maps in a subdirectory shows that the additional files are put beside the
  // disparity maps and not in the current directory.
  p.disp1 = "maps/disp1.png";
  p.disp2 = "maps/disp2.png";
  write_text(dir + "tolvane_input.txt", p.file());
  const program_result plain = run_in(dir, TOLVANE_PATH);
  ASSERT_EQ(plain.status, 0);
  const std::string disp1 = read_text(dir + "maps/disp1.png");

  const program_result r = run_in(dir, TOLVANE_PATH, "", "--kitti --middlebury tolvane");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_text(dir + "maps/disp1.png"), disp1);
  const composed_run c = compose_default_run(dir);
  // Middlebury's names: disp0 for the left image, disp1 for the right one, and the seconds.
  EXPECT_EQ(read_text(dir + "maps/disp0tolvane.pfm"), expected_pfm(c.d1));
  EXPECT_EQ(read_text(dir + "maps/disp1tolvane.pfm"), expected_pfm(c.d2));
  // --middlebury writes PFM data under its own names, and without --pfm the usual disp1.pfm must
  // not appear.
  EXPECT_FALSE(file_exists(dir + "maps/disp1.pfm"));
  const std::string seconds = read_text(dir + "maps/timetolvane.txt");
  // The measured time differs from run to run, so it is checked for being a number that is not
  // negative; std::stod throws if the text does not start with one.
  EXPECT_GE(std::stod(seconds), 0.0);
  EXPECT_EQ(seconds.back(), '\n');
  // KITTI's 16-bit maps: |disparity| x 256, image 2's by magnitude; a disparity of 0 is kept
  // known as the smallest level.
  for (auto [name, map] : {std::pair{"maps/disp1_kitti.png", &c.d1},
                           std::pair{"maps/disp2_kitti.png", &c.d2}}) {
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    const std::vector<int> levels = load_png16(dir + name, &w, &h);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    std::vector<int> want(map->size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      // Disparities 3 and -3 both become 768. A disparity of 0 becomes 1, because level 0 is the
      // one that means unknown.
      want[k] = (*map)[k] == 0 ? 1 : std::abs((*map)[k]) * 256;
    }
    EXPECT_EQ(levels, want);
  }
}

TEST(CommandLine, SubpixelFractionsReachOnlyTheRawMaps) {
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  write_text(dir + "tolvane_input.txt", p.file());
  // The reference run already uses --pfm and --kitti, so --subpixel is the one difference between
  // the two runs.
  const program_result plain = run_in(dir, TOLVANE_PATH, "", "--pfm --kitti");
  ASSERT_EQ(plain.status, 0);
  std::vector<std::string> eight_bit;
  for (const char* name : {"disp1.tif", "disp2.tif", "occ1.tif", "occ2.tif"}) {
    // The second run overwrites these files, so their bytes are kept in memory.
    eight_bit.push_back(read_text(dir + name));
  }
  const program_result r = run_in(dir, TOLVANE_PATH, "", "--pfm --kitti --subpixel");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "");
  int k = 0;
  for (const char* name : {"disp1.tif", "disp2.tif", "occ1.tif", "occ2.tif"}) {
    // k steps through the saved files, so both loops must list the names in the same order.
    EXPECT_EQ(read_text(dir + name), eight_bit[static_cast<std::size_t>(k++)]) << name;
  }
  const composed_run c = compose_default_run(dir);
  for (auto [stem, whole] : {std::pair{"disp1", &c.d1}, std::pair{"disp2", &c.d2}}) {
    SCOPED_TRACE(stem);
    int w = 0, h = 0;
    float* raw = nullptr;
    read_pfm_into_float_arr((dir + stem + ".pfm").c_str(), &w, &h, &raw);
    c_array<float> values(raw);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    const std::vector<int> levels = load_png16(dir + stem + "_kitti.png", &w, &h);
    ASSERT_EQ(levels.size(), whole->size());
    int fractional = 0;
    for (std::size_t q = 0; q < whole->size(); ++q) {
      // Each value rounds to the whole map's disparity, and the KITTI map holds the same value.
      EXPECT_LE(std::fabs(values[q] - static_cast<float>((*whole)[q])), 0.5f) << q;
      // Adds 1 for each value that is not a whole number.
      fractional += values[q] != std::nearbyint(values[q]);
      EXPECT_EQ(levels[q], kitti_level(values[q])) << q;
    }
    // The pair is shifted by whole columns: most costs beside the winner are equal, which leaves
    // the whole value; the border columns are not.
    EXPECT_GT(fractional, 0);
  }
}

TEST(KittiLevel, ScaledMagnitudeWithZeroForUnknown) {
  struct level_case {
    float disparity;
    int level;
  };
  // The level is the magnitude times 256: 0.5 gives 128 and 255.99 gives 65533.44, stored as
  // 65533. Results below 1 are raised to 1, so 1/512 and 0 do not read as unknown, and large ones
  // stop at 65535, as 300 x 256 = 76800 does. Infinity and NaN give 0. The last case is 2.5
  // exactly and must give 2.
  const level_case cases[] = {{3.0f, 768},       {-3.0f, 768},   {0.5f, 128},
                              {1.0f / 512, 1},   {0.0f, 1},      {255.99f, 65533},
                              {300.0f, 65535},   {-1e9f, 65535}, {HUGE_VALF, 0},
                              {std::nanf(""), 0}, {0.00390625f * 2.5f, 2}};
  for (const level_case& c : cases) {
    EXPECT_EQ(kitti_level(c.disparity), c.level) << c.disparity;
  }
}

TEST(CommandLine, VerboseReportsStagesOnStandardErrorOnly) {
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  write_text(dir + "tolvane_input.txt", p.file());
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const program_result r =
        run_in(dir, TOLVANE_PATH, std::string("STEREO_THREADS=") + threads, "--verbose");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(p) + stage_lines(1, 8));
    std::istringstream lines(r.err);
    std::vector<std::string> labels;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.rfind("tolvane: ", 0), 0u) << line;
      // "tolvane: " has 9 characters and the label ends at the next colon, so "tolvane: whole run:
      // ..." yields "whole run". The times after it vary and are not compared.
      labels.push_back(line.substr(9, line.find(':', 9) - 9));
    }
    // The whole list is compared, so the order counts and an added or dropped report line fails
    // the test. The stage names repeat those in stage_lines().
    const std::vector<std::string> want = {"loading the images",
                                           "Getting the disparity map for image 1",
                                           "Getting the disparity map for image 2",
                                           "Detecting occlusions in depth map for image 1",
                                           "Detecting occlusions in image 2",
                                           "Filling occlusions in image 1",
                                           "Filling occlusions in image 2",
                                           "Smoothing occlusions in image 1",
                                           "Smoothing occlusions in image 2",
                                           "disparity search of both maps",
                                           "whole run"};
    EXPECT_EQ(labels, want) << r.err;
    EXPECT_NE(r.err.find(" M evaluations/s\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", peak memory "), std::string::npos) << r.err;
  }
}

// Runs program in dir with standard error on a pseudo-terminal and standard output into
// stdout.txt; returns what reached the terminal.
std::string run_on_terminal(const std::string& dir, const char* program, int* status) {
  int terminal = -1;
  // forkpty starts a child whose standard input, output and error are all the new terminal; the
  // parent gets the other end in `terminal`.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Standard output is moved to a file afterwards, so what the parent reads is what the program
    // sends to standard error.
    const int out = chdir(dir.c_str()) == 0
                        ? open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : -1;
    if (out >= 0 && dup2(out, STDOUT_FILENO) >= 0) {
      // execl returns only if the program could not be started. _exit then ends the child without
      // running the exit handlers or flushing the buffers it shares in copy with the test process.
      execl(program, program, static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  std::string seen;
  if (pid < 0) return seen;
  char buffer[4096];
  for (;;) {
    // On Linux, reading this end fails with an error once the last user of the terminal is gone,
    // instead of returning 0. The last branch takes both as the end of the output.
    const ssize_t k = read(terminal, buffer, sizeof buffer);
    if (k > 0) {
      seen.append(buffer, static_cast<std::size_t>(k));
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the program has ended and closed the terminal
    }
  }
  close(terminal);
  int raw = 0;
  // The child is waited for after its output has been read to the end. Waiting first could hang,
  // as a program blocked on a full terminal buffer would not finish. A program ended by a signal
  // is reported as status -1.
  waitpid(pid, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return seen;
}

TEST(CommandLine, ProgressOnlyOnATerminal) {
  const std::string dir = make_scratch_dir();
  params p = png_pair_in(dir);
  write_text(dir + "tolvane_input.txt", p.file());
  // quirel reads disp1.tif, which the first tolvane run below creates, so the order of the runs
  // matters.
  write_text(dir + "quirel_input.txt", "left.png disp1.tif 1 9 25 smoothed.tif\n");

  // To a file, standard error stays empty (the complete-run tests check stdout).
  EXPECT_EQ(run_in(dir, TOLVANE_PATH).err, "");
  EXPECT_EQ(run_in(dir, QUIREL_PATH).err, "");

  int status = -1;
  const std::string shown = run_on_terminal(dir, TOLVANE_PATH, &status);
  EXPECT_EQ(status, 0);
  for (const char* part : {"disparity search, image 1: [", "disparity search, image 2: [",
                           "smoothing, image 1: [", "smoothing, image 2: [", "] 100%"}) {
    EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
  }
  // Every drawn line is erased again, and standard output is unchanged.
  EXPECT_EQ(shown.back(), '\r');
  // This time standard output went to a file while standard error was a terminal, so a progress
  // line sent to the wrong stream would show up here.
  EXPECT_EQ(read_text(dir + "stdout.txt"), echo(p) + stage_lines(1, 8));

  const std::string quirel_shown = run_on_terminal(dir, QUIREL_PATH, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(quirel_shown.find("smoothing: ["), std::string::npos) << quirel_shown;
  EXPECT_NE(quirel_shown.find("] 100%"), std::string::npos) << quirel_shown;
}

}  // namespace

namespace {

// A pair with some of a photograph's structure (smooth shading, flat patches, a repeated
// pattern and an object nearer than the background), large enough that the search of image 2's
// map is still running when map 1's file is written.
void write_large_pair(const std::string& dir, int w, int h) {
  std::vector<int> left(3 * static_cast<std::size_t>(w) * h), right(left.size());
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grain(-6, 6);
  // The value at row i of scene column x in channel c, before noise. The later conditions override
  // the earlier ones, so the stripes cover both shading and patches. They repeat every 10 columns
  // and therefore match equally well at several disparities.
  auto scene = [&](int i, int x, int c) {
    int v = (x * 3 + i * 2 + c * 40) % 256;                     // shading
    if ((x / 24 + i / 24) % 3 == 0) v = 90 + 50 * c;             // flat patches
    if (i > h / 3 && i < h / 2) v = ((x / 5) % 2) * 200 + c * 20;  // repeated stripes
    return v;
  };
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      // The background is read at j + 20 on the left and j + 40 on the right, which is a disparity
      // of 20. The object is read at j and j + 30, a disparity of 30. Both lie within the range 0
      // to 76 that the test searches.
      const bool near = i > h / 2 && j > w / 3 && j < w / 2;
      for (int c = 0; c < 3; ++c) {
        const std::size_t k = 3 * (static_cast<std::size_t>(i) * w + j) + c;
        // Noise of up to 6 can push values such as 0 or 255 out of the byte range, hence the
        // clamp. Each view draws its own noise, so matching pixels are similar but not equal.
        left[k] = std::clamp(scene(i, j + (near ? 0 : 20), c) + grain(rng), 0, 255);
        right[k] = std::clamp(scene(i, j + (near ? 30 : 40), c) + grain(rng), 0, 255);
      }
    }
  }
  std::string l = dir + "left.png", r = dir + "right.png";
  ASSERT_EQ(write_rgb_image(l.data(), left.data(), w, h), 0);
  ASSERT_EQ(write_rgb_image(r.data(), right.data(), w, h), 0);
}

}  // namespace

TEST(Tolvane, RunEndedByAWriteStopsEveryThreadFirst) {
  // With more than one thread, image 2's map is searched while image 1's is written. A write
  // that ends the run must stop that search and wait for its threads before the run's memory
  // goes: the sanitizer build reports any thread still at work on freed memory. Each case runs
  // a few times, as the failure is a race.
  const std::string dir = make_scratch_dir();
  // The pair is written once and reused, since the runs change just the parameter file and the
  // maps.
  write_large_pair(dir, 432, 368);
  for (int failing_stage = 1; failing_stage <= 4; ++failing_stage) {
    for (const char* threads : {"2", "3"}) {
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "stage " << failing_stage << ", " << threads
                                        << " threads, round " << round);
        // Designated initializers must follow the order in which params declares its members;
        // those not named keep their defaults.
        params p{.image1 = "left.png",
                 .image2 = "right.png",
                 .min_d = "0",
                 .max_d = "76",
                 .disp1 = "disp1.png",
                 .disp2 = "disp2.png",
                 .occ1 = "occ1.png",
                 .occ2 = "occ2.png",
                 .radius = "4"};
        // The map of the failing stage gets a name with an unsupported extension, so the search
        // itself succeeds and the write ends the run.
        std::string* target = failing_stage == 1   ? &p.disp1
                              : failing_stage == 2 ? &p.disp2
                              : failing_stage == 3 ? &p.occ1
                                                   : &p.occ2;
        *target = "map.bmp";
        write_text(dir + "tolvane_input.txt", p.file());
        const program_result r =
            run_in(dir, TOLVANE_PATH, std::string("STEREO_THREADS=") + threads);
        // Stage lines of work already running beside the write must not appear, so the output
        // stops at the failing stage whatever the thread count.
        EXPECT_EQ(r.out, echo(p) + stage_lines(1, failing_stage) +
                             "Filename extension for map.bmp not recognized!\n" + kUnsupported);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.signaled);
        // A sanitizer report goes to standard error, so the empty stream, with the status and the
        // absence of a signal, is what shows that no thread was left running.
        EXPECT_EQ(r.err, "");
      }
    }
  }
}
