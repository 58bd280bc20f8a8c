// End-to-end runs of tolvane LEFT RIGHT and quirel IMAGE MAP -o OUT: the same output and files as
// the parameter-file runs with the same values, the options' refusals, the automatic range, the
// calibration with depth and points, and the warnings on standard error.
#include "main/command_line.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algorithms/disparity_range.h"
#include "depth/depth.h"
#include "gtest/gtest.h"
#include "include/stereo_toolkit/stereo.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "tests/program_runner.h"
#include "util/c_array.h"

namespace {

// A textured pair: the right image is the left one shifted by `shift` columns, fresh texture
// entering at the right border.
void write_shifted_pair(const std::string& dir, int width, int height, int shift) {
  // The fixed seed makes repeated calls with the same sizes write the same pair, which the tests
  // rely on when they fill two directories and compare the runs byte by byte.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sample(0, 255);
  // Rows are width + shift columns wide so that j + shift stays inside: with width 40 and shift 4
  // the last right column reads column 43 of 44. The cast comes first so that the product is
  // computed in size_t.
  std::vector<int> wide(3 * static_cast<std::size_t>(width + shift) * height);
  for (int& v : wide) v = sample(rng);
  std::vector<int> left(3 * static_cast<std::size_t>(width) * height), right(left.size());
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j)
      for (int c = 0; c < 3; ++c) {
        // Content at left column x lies at right column x - shift: with shift 4, wide column 10 is
        // left column 10 and right column 6. The disparity range a test passes has to contain the
        // shift.
        left[3 * (i * width + j) + c] = wide[3 * (i * (width + shift) + j) + c];
        right[3 * (i * width + j) + c] = wide[3 * (i * (width + shift) + j + shift) + c];
      }
  std::string l = dir + "left.png", r = dir + "right.png";
  // ASSERT_EQ returns from this helper alone, so a caller runs on after a failed write, although
  // the test is already marked failed. It also needs the helper to return void.
  ASSERT_EQ(write_rgb_image(l.data(), left.data(), width, height), 0);
  ASSERT_EQ(write_rgb_image(r.data(), right.data(), width, height), 0);
}

// The bundled example pair copied into dir as left.png and right.png.
void copy_example_pair(const std::string& dir) {
  // EXAMPLES_DIR is joined to the file name by literal concatenation, so the build has to define
  // it as a string literal.
  write_text(dir + "left.png", read_text(EXAMPLES_DIR "/left.png"));
  write_text(dir + "right.png", read_text(EXAMPLES_DIR "/right.png"));
}

// The parameter file of a two-image run: the images, the range, the maps in folder with
// extension ext, and the numbers.
std::string parameter_file(const std::string& folder, const std::string& ext,
                           const std::string& range, const std::string& numbers) {
  // An empty folder must add no slash, or the names would become absolute paths such as
  // /disp1.png.
  const std::string f = folder.empty() ? "" : folder + "/";
  // Fields are positional. Folder "", ext "jpg", range "0 6" and numbers "2 0.99 7 2 0 12 12 25"
  // give "left.png right.png 0 6 disp1.jpg disp2.jpg occ1.jpg occ2.jpg 2 0.99 7 2 0 12 12 25".
  return "left.png right.png " + range + " " + f + "disp1." + ext + " " + f + "disp2." + ext + " " +
         f + "occ1." + ext + " " + f + "occ2." + ext + " " + numbers + "\n";
}

// The same stems are spelled out in parameter_file; both have to change together, because maps_in
// looks for these names after either kind of run.
const char* const kMaps[4] = {"disp1", "disp2", "occ1", "occ2"};

// The maps of a run in dir + folder, as bytes.
std::vector<std::string> maps_in(const std::string& dir, const std::string& folder,
                                 const std::string& ext) {
  std::vector<std::string> maps;
  for (const char* m : kMaps) {
    const std::string name = dir + (folder.empty() ? "" : folder + "/") + m + "." + ext;
    // The existence check makes a map that both runs failed to write count as a failure, instead
    // of leaving it to the comparison of the two results. It is EXPECT and not ASSERT because the
    // function returns a value.
    EXPECT_TRUE(file_exists(name)) << name;
    maps.push_back(read_text(name));
  }
  return maps;
}

// Reads a whole map into a vector. The dimensions come back through w and h, which must not be
// null since they are read again here for the sample count.
std::vector<float> read_pfm(const std::string& name, int* w, int* h) {
  float* raw = nullptr;
  read_pfm_into_float_arr(name.c_str(), w, h, &raw);
  // The raw buffer is handed to an owner at once; the return value is a copy of the samples, built
  // before the owner goes out of scope.
  c_array<float> owner(raw);
  return std::vector<float>(raw, raw + static_cast<std::size_t>(*w) * *h);
}

// Lets floats be compared by bit pattern, which is stricter than ==: 0.0 and -0.0 differ, while
// two NaNs with the same bits match. memcpy is used because reading a float through an integer
// pointer is undefined behaviour.
std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Teddy's calib.txt from the Middlebury 2014 quarter-size scenes.
const char* const kTeddyCalib =
    "cam0=[935 0 148; 0 935 138; 0 0 1]\n"
    "cam1=[935 0 198; 0 935 138; 0 0 1]\n"
    "doffs=50\n"
    "baseline=160\n"
    "width=347\n"
    "height=277\n"
    "ndisp=64\n"
    "isint=0\n"
    "vmin=16\n"
    "vmax=58\n"
    "dyavg=0\n"
    "dymax=0\n";

// Every case is run two ways on identical pairs in separate directories, once from options and
// once from a parameter file, and then status, both output streams and the map bytes have to
// agree.
TEST(TwoImageCommandLine, SameOutputAndFilesAsTheParameterFile) {
  struct Case {
    const char* name;
    // options drives the command line, while the other fields restate the same settings for the
    // parameter file, so the two must be kept in step by hand. numbers holds radius, alpha, colour
    // and gradient truncation, tolerance, smoothing radius, sigma space and sigma colour, in that
    // order.
    std::string options, folder, ext, range, numbers;
  };
  // Settings that a case leaves out of options still appear in its numbers. The first case names
  // none of the eight, so changing any default in the program breaks it; the last one replaces the
  // radius alone.
  const Case cases[] = {
      {"the defaults, a folder made with its parent", "--range 0 6 -o out/run", "out/run", "png",
       "0 6", "6 0.99 7 2 0 12 12 25"},
      {"every number given, tiff",
       "--format tiff --range 1 7 --radius 1 --alpha 0.5 "
       "--truncation-color 9 --truncation-gradient 3.5 --tolerance 1 --smoothing-radius 2 "
       "--sigma-space 4 --sigma-color 12.5 --output maps",
       "maps", "tiff", "1 7", "1 0.5 9 3.5 1 2 4 12.5"},
      {"jpg in the current folder", "--format jpg --range 0 6 --radius 2", "", "jpg", "0 6",
       "2 0.99 7 2 0 12 12 25"},
  };
  for (const Case& c : cases) {
    // The two ways are compared at the same thread count, once with one thread and once with
    // three.
    for (const char* threads : {"STEREO_THREADS=1", "STEREO_THREADS=3"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + threads);
      const std::string a = make_scratch_dir(), b = make_scratch_dir();
      write_shifted_pair(a, 40, 12, 4);
      write_shifted_pair(b, 40, 12, 4);
      const program_result pair_run =
          run_in(a, TOLVANE_PATH, threads, c.options + " left.png right.png");
      // The test makes this folder for the parameter-file run, whereas in a it is left to the
      // program, so -o has to create out as well as out/run. With an empty folder the path is b
      // itself, and create_directories accepts a directory that exists.
      std::filesystem::create_directories(b + c.folder);
      write_text(b + "tolvane_input.txt", parameter_file(c.folder, c.ext, c.range, c.numbers));
      const program_result file_run = run_in(b, TOLVANE_PATH, threads);
      EXPECT_EQ(pair_run.status, 0);
      EXPECT_EQ(pair_run.status, file_run.status);
      EXPECT_EQ(pair_run.out, file_run.out);
      EXPECT_EQ(pair_run.err, file_run.err);
      EXPECT_EQ(maps_in(a, c.folder, c.ext), maps_in(b, c.folder, c.ext));
    }
  }
}

TEST(TwoImageCommandLine, QuirelSameOutputAndFileAsTheParameterFile) {
  for (const char* threads : {"STEREO_THREADS=1", "STEREO_THREADS=3"}) {
    SCOPED_TRACE(threads);
    const std::string dir = make_scratch_dir();
    write_shifted_pair(dir, 30, 10, 2);
    // The right image serves as an 8-bit map: its first sample is the gray level.
    const program_result pair_run =
        run_in(dir, QUIREL_PATH, threads,
               "--radius 2 --sigma-space 3 --sigma-color 20 left.png right.png -o new/s.png");
    // Both runs share this directory, but one writes new/s.png and the other s.png, so neither
    // replaces the other's result and the echoed output name is the sole expected difference.
    write_text(dir + "quirel_input.txt", "left.png right.png 2 3 20 s.png\n");
    const program_result file_run = run_in(dir, QUIREL_PATH, threads);
    EXPECT_EQ(pair_run.status, 0);
    EXPECT_EQ(file_run.status, 0);
    // Comparing the two runs would not notice both echoing the wrong names, so the first two lines
    // are also checked against fixed text.
    const std::string echo_start = "reference image = left.png\ndisparity map = right.png\n";
    EXPECT_EQ(pair_run.out.substr(0, echo_start.size()), echo_start);
    std::string expected_out = file_run.out;
    // The 7 is the length of "= s.png". If the text were absent, find would give npos and replace
    // would throw std::out_of_range, which also fails the test.
    expected_out.replace(expected_out.find("= s.png"), 7, "= new/s.png");
    EXPECT_EQ(pair_run.out, expected_out);
    EXPECT_EQ(pair_run.err, file_run.err);
    EXPECT_EQ(read_text(dir + "new/s.png"), read_text(dir + "s.png"));
  }
  // The defaults are the library's.
  const std::string dir = make_scratch_dir();
  write_shifted_pair(dir, 30, 10, 2);
  const program_result r = run_in(dir, QUIREL_PATH, "", "left.png right.png -o s.png");
  // The expected text is built from the library's own struct, so a default changed there has to
  // show up in the program's echo too.
  const stereo::smooth_params defaults;
  char expected[160];
  std::snprintf(expected, sizeof expected, "radius = %d\nsigma_space = %g\nsigma_color = %g\n",
                defaults.radius, defaults.sigma_space, defaults.sigma_color);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST(TwoImageCommandLine, DefaultsAreTheLibrarys) {
  const match_settings s = default_match_settings();
  const stereo::match_params p;
  EXPECT_EQ(s.radius, p.radius);
  // Alpha is checked twice: here after rounding to float, and below without the casts. A double
  // 0.99 set against a float 0.99 would pass this line and fail the next.
  EXPECT_EQ(bits_of(static_cast<float>(s.alpha)), bits_of(static_cast<float>(p.alpha)));
  EXPECT_EQ(s.alpha, p.alpha);
  EXPECT_EQ(s.max_cost_color, p.truncation_color);
  EXPECT_EQ(s.max_cost_gradient, p.truncation_gradient);
  EXPECT_EQ(s.disp_tol, p.disparity_tolerance);
  EXPECT_EQ(s.radius_smooth, p.radius_smooth);
  EXPECT_EQ(s.sigma_space, p.sigma_space);
  EXPECT_EQ(s.sigma_color, p.sigma_color);
}

// Each case gives one bad command line and the first line it must print. Status 2 marks a refused
// command line; the other tests expect 1 when the arguments are well formed but the input cannot
// be used.
TEST(TwoImageCommandLine, RefusedOptions) {
  struct Case {
    const char* program;
    std::string arguments;
    std::string message;  // the first line of standard error
  };
  const std::string t = "tolvane: ", q = "quirel: ";
  // Some cases hinge on order or range. "--principal-point 1 L R" takes L as its second number and
  // so quotes "L". nan parses and then fails the finite check, while 1e999 overflows and is no
  // number at all. With 1e300 and alpha 0.5 the colour term is 5e299, far above 1e+32, though each
  // option passes by itself.
  const Case cases[] = {
      {TOLVANE_PATH, "--frobnicate L R", t + "unknown option '--frobnicate'"},
      {TOLVANE_PATH, "L R --radius", t + "--radius needs a value"},
      {TOLVANE_PATH, "--radius x L R", t + "--radius: not an integer of int range: \"x\""},
      {TOLVANE_PATH, "--radius 3000000000 L R",
       t + "--radius: not an integer of int range: \"3000000000\""},
      {TOLVANE_PATH, "--radius -1 L R", t + "--radius: radius must be 0 or more (got -1)"},
      {TOLVANE_PATH, "--alpha a L R", t + "--alpha: not a number: \"a\""},
      {TOLVANE_PATH, "--alpha 1e999 L R", t + "--alpha: not a number: \"1e999\""},
      {TOLVANE_PATH, "--alpha nan L R", t + "--alpha: alpha must be a finite number (got nan)"},
      {TOLVANE_PATH, "--truncation-color inf L R",
       t + "--truncation-color: truncation (color) must be a finite number (got inf)"},
      {TOLVANE_PATH, "--truncation-gradient 1x L R",
       t + "--truncation-gradient: not a number: \"1x\""},
      {TOLVANE_PATH, "--tolerance 0.5 L R",
       t + "--tolerance: not an integer of int range: \"0.5\""},
      {TOLVANE_PATH, "--smoothing-radius -3 L R",
       t + "--smoothing-radius: radius to smooth occlusions must be 0 or more (got -3)"},
      {TOLVANE_PATH, "--sigma-space 0 L R",
       t + "--sigma-space: sigma_space must have a non-zero, finite square (got 0)"},
      {TOLVANE_PATH, "L R --sigma-color", t + "--sigma-color needs a value"},
      {TOLVANE_PATH, "--range 5 1 L R",
       t + "--range: min disparity for image 1 (5) is larger than max disparity for image 1 (1)"},
      {TOLVANE_PATH, "--range 0 x L R", t + "--range: not an integer of int range: \"x\""},
      {TOLVANE_PATH, "L R --range 4", t + "--range needs MIN MAX or auto"},
      {TOLVANE_PATH, "--format gif L R", t + "--format: expected tiff, png or jpg: \"gif\""},
      {TOLVANE_PATH, "L R -o", t + "-o needs a folder"},
      {TOLVANE_PATH, "--truncation-color 1e300 --alpha 0.5 L R",
       t + "truncations too large: |truncation (color) x (1 - alpha)| + |truncation (gradient) x "
           "alpha| must be at most 1e+32"},
      {TOLVANE_PATH, "--depth d.pfm L R",
       t + "--depth needs a calibration: --calib FILE, or --focal F --baseline B"},
      {TOLVANE_PATH, "--ply p.ply L R",
       t + "--ply needs a calibration: --calib FILE, or --focal F --baseline B"},
      {TOLVANE_PATH, "--ply-consistent --calib c.txt L R", t + "--ply-consistent needs --ply FILE"},
      {TOLVANE_PATH, "--focal 900 L R", t + "--focal needs --baseline"},
      {TOLVANE_PATH, "--baseline 9 L R", t + "--baseline needs --focal"},
      {TOLVANE_PATH, "--focal -1 --baseline 9 L R",
       t + "--focal: focal length must be a finite number above 0 (got -1)"},
      {TOLVANE_PATH, "--doffs 3 L R",
       t + "--doffs and --principal-point need --focal and --baseline"},
      {TOLVANE_PATH, "--calib c.txt --focal 9 --baseline 9 L R",
       t + "--calib and --focal, --baseline, --doffs, --principal-point exclude each other"},
      {TOLVANE_PATH, "L R --principal-point 1", t + "--principal-point needs CX CY"},
      {TOLVANE_PATH, "--principal-point 1 L R", t + "--principal-point: not a number: \"L\""},
      {TOLVANE_PATH, "--radius 3",
       t + "--radius needs the two images: tolvane [OPTIONS] LEFT RIGHT"},
      {TOLVANE_PATH, "L R X", t + "too many arguments"},
      {QUIREL_PATH, "I M", q + "the smoothed map needs -o OUT"},
      {QUIREL_PATH, "--radius -2 I M -o o.png", q + "--radius: radius must be 0 or more (got -2)"},
      {QUIREL_PATH, "--sigma-color q I M -o o.png", q + "--sigma-color: not a number: \"q\""},
      {QUIREL_PATH, "--range 0 5 I M -o o.png", q + "unknown option '--range'"},
  };
  // No image or calibration is written here, so these messages have to come from the arguments
  // before any input is opened.
  const std::string dir = make_scratch_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const program_result r = run_in(dir, c.program, "", c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Text after the first line is left unchecked. If there is no line break, find gives npos and
    // substr keeps the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
  }
  // Nothing was created.
  EXPECT_FALSE(file_exists(dir + "disp1.png"));
  // -h is --help.
  for (const char* program : {TOLVANE_PATH, QUIREL_PATH}) {
    const program_result help = run_in(dir, program, "", "--help");
    // The option stands after two image names that do not exist, so help has to win over running
    // the match.
    const program_result h = run_in(dir, program, "", "L R -h");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);
    EXPECT_NE(help.out.find("--sigma-color"), std::string::npos);
  }
}

// Standard output of a run without its line of the estimated range.
std::string without_first_line(const std::string& out) { return out.substr(out.find('\n') + 1); }

TEST(TwoImageCommandLine, EstimatedRangeIsPrintedAndUsed) {
  const std::string dir = make_scratch_dir();
  copy_example_pair(dir);
  // Leaving the range out and asking for auto must behave alike. The second pass writes over the
  // folders of the first.
  for (const char* range : {"", "--range auto "}) {
    SCOPED_TRACE(range);
    const program_result r = run_in(dir, TOLVANE_PATH, "STEREO_THREADS=2",
                                    std::string(range) + "left.png right.png -o a");
    ASSERT_EQ(r.status, 0) << r.out;
    int min_d = 0, max_d = 0;
    // sscanf counts converted numbers, so 2 shows that both were read; a mismatch in the text
    // after the second number would not change the count.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "disparity range for image 1 = %d %d (estimated)\n",
                          &min_d, &max_d),
              2)
        << r.out;
    // The bundled pair's true disparities are 0 .. 35 (truth.png).
    EXPECT_LE(min_d, 1);
    // The estimate must cover the true maximum with limited slack: 0 38 passes, while 0 30 misses
    // true disparities and 0 70 is too loose.
    EXPECT_GE(max_d, 35);
    EXPECT_LE(max_d, 60);
    EXPECT_EQ(r.err, "");
    // The rest is the parameter-file run with that range.
    write_text(dir + "tolvane_input.txt",
               parameter_file("b", "png", std::to_string(min_d) + " " + std::to_string(max_d),
                              "6 0.99 7 2 0 12 12 25"));
    // The result is ignored because on the second pass the folder already exists and mkdir fails
    // with nothing to do.
    mkdir((dir + "b").c_str(), 0755);
    const program_result file_run = run_in(dir, TOLVANE_PATH, "STEREO_THREADS=2");
    std::string expected = file_run.out;
    // Folder names in the echo are the expected difference, so " b/disp1.png" becomes "
    // a/disp1.png". Both strings have three characters, and searching again from the same place
    // ends because the new text no longer matches.
    for (std::size_t at = expected.find(" b/"); at != std::string::npos;
         at = expected.find(" b/", at)) {
      expected.replace(at, 3, " a/");
    }
    // The estimate line is dropped because the parameter-file run is given its range and prints no
    // such line.
    EXPECT_EQ(without_first_line(r.out), expected);
    EXPECT_EQ(maps_in(dir, "a", "png"), maps_in(dir, "b", "png"));
  }

  // Swapped, the range comes out negative and the run says so.
  const program_result swapped = run_in(dir, TOLVANE_PATH, "", "right.png left.png -o s");
  EXPECT_EQ(swapped.status, 0);
  int min_d = 0, max_d = 0;
  ASSERT_EQ(std::sscanf(swapped.out.c_str(), "disparity range for image 1 = %d %d", &min_d, &max_d),
            2);
  // A negative sum means that the middle of the range lies below zero, so a range reaching
  // slightly past zero still counts: -36 2 sums to -34.
  EXPECT_LT(min_d + max_d, 0);
  EXPECT_NE(swapped.err.find("tolvane: warning: the estimated disparity range " +
                             std::to_string(min_d) + " " + std::to_string(max_d) +
                             " is negative: the images are probably swapped"),
            std::string::npos)
      << swapped.err;

  // A pair without texture gives no range: the refusal and status 1, nothing written.
  std::vector<int> flat(3 * 64 * 48, 128);
  std::string name = dir + "flat.png";
  ASSERT_EQ(write_rgb_image(name.data(), flat.data(), 64, 48), 0);
  const program_result refused = run_in(dir, TOLVANE_PATH, "", "flat.png flat.png -o f");
  EXPECT_EQ(refused.status, 1);
  // This refusal goes to standard output with status 1, unlike refused options, which go to
  // standard error with status 2.
  EXPECT_EQ(refused.out, std::string("Error: ") + kNoTextureRefusal + "\n");
  EXPECT_FALSE(file_exists(dir + "f/disp1.png"));
}

// Runs the program with a calibration file, recomputes depth and points from its float disparity
// map, then repeats the run with the values given as options. The bad calibrations come last
// because they overwrite calib.txt.
TEST(TwoImageCommandLine, CalibrationDepthAndPoints) {
  const std::string dir = make_scratch_dir();
  copy_example_pair(dir);
  write_text(dir + "calib.txt", kTeddyCalib);
  const program_result r =
      run_in(dir, TOLVANE_PATH, "",
             "--pfm --calib calib.txt --depth z.pfm --ply all.ply left.png right.png -o c");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Without --range the search covers 0 .. ndisp - 1.
  EXPECT_NE(r.out.find("min disparity for image 1 = 0\nmax disparity for image 1 = 63\n"),
            std::string::npos);
  calibration calib;
  // The text given to the program is parsed here as well, so the expected points use the same
  // calibration. An empty string means success; otherwise it is the message.
  ASSERT_EQ(parse_calibration(kTeddyCalib, "calib.txt", &calib), "");
  int w = 0, h = 0;
  // -o c moves the maps alone: z.pfm and all.ply are looked for in the run's own directory.
  const std::vector<float> disp = read_pfm(dir + "c/disp1.pfm", &w, &h);
  int zw = 0, zh = 0;
  const std::vector<float> depth = read_pfm(dir + "z.pfm", &zw, &zh);
  ASSERT_EQ(zw, w);
  ASSERT_EQ(zh, h);
  std::size_t finite = 0;
  for (std::size_t k = 0; k < disp.size(); ++k) {
    const double d = disp[k];
    // Depth is baseline x focal / (disparity + doffs): disparity 10 gives 149600 / 60, about
    // 2493.33. A disparity of -50 or less, or NaN, gives infinity. The division is done in double
    // and rounded to float once, since the check below compares bits.
    const float want = d + 50 > 0 ? static_cast<float>((160.0 * 935.0) / (d + 50.0))
                                  : std::numeric_limits<float>::infinity();
    ASSERT_EQ(bits_of(depth[k]), bits_of(want)) << k;
    // Pixels of infinite depth yield no point, so this count must equal the vertex count in the
    // PLY header.
    if (std::isfinite(want)) ++finite;
  }
  // The points: the final map's, coloured by image 1, as the library writes them.
  const std::string ply = read_text(dir + "all.ply");
  EXPECT_NE(ply.find("element vertex " + std::to_string(finite) + "\n"), std::string::npos);
  int* raw = nullptr;
  int iw = 0, ih = 0;
  std::string left = dir + "left.png";
  ASSERT_EQ(load_rgb_image(left.data(), &raw, &iw, &ih), 0);
  // image owns the buffer from here on, while raw is still used to read it below.
  c_array<int> image(raw);
  std::vector<std::uint32_t> packed(static_cast<std::size_t>(iw) * ih);
  for (std::size_t k = 0; k < packed.size(); ++k) {
    // Packs red into the lowest byte, then green, then blue, with the top byte zero: samples 1, 2,
    // 3 give 0x030201. This relies on samples of 0 to 255, as a larger one would spill into the
    // next colour.
    packed[k] = static_cast<std::uint32_t>(raw[3 * k]) |
                static_cast<std::uint32_t>(raw[3 * k + 1]) << 8 |
                static_cast<std::uint32_t>(raw[3 * k + 2]) << 16;
  }
  point_cloud points;
  // The null argument stands where the occlusion map goes later, so here no pixel is left out for
  // failing the consistency check.
  point_cloud_of_disparity(w, h, disp.data(), packed.data(), nullptr, calib, &points);
  write_point_cloud_into_ply((dir + "want.ply").c_str(), points);
  EXPECT_EQ(ply, read_text(dir + "want.ply"));

  // The same values given one by one, the consistent pixels only.
  const program_result by_value =
      run_in(dir, TOLVANE_PATH, "",
             "--range 0 63 --focal 935 --baseline 160 --doffs 50 --principal-point 148 138 "
             "--ply some.ply --ply-consistent --depth z2.pfm left.png right.png -o v");
  ASSERT_EQ(by_value.status, 0) << by_value.err;
  // Equal bytes show that focal length, baseline and doffs reach the depth the same way from
  // options as from the file. The range 0 63 is spelled out to match what ndisp=64 gave.
  EXPECT_EQ(read_text(dir + "z2.pfm"), read_text(dir + "z.pfm"));
  int ow = 0, oh = 0;
  std::string occ = dir + "v/occ1.png";
  // raw can be reused because the colour buffer it pointed to already belongs to image.
  ASSERT_EQ(load_image(occ.data(), &raw, &ow, &oh), 0);
  c_array<int> occ_arr(raw);
  point_cloud consistent;
  // The first run's disparities serve again, since this run has the same images, range and
  // settings; the occlusion map is what thins the points.
  point_cloud_of_disparity(w, h, disp.data(), packed.data(), occ_arr.get(), calib, &consistent);
  // Requires the mask to drop at least one point; otherwise the comparison below would also pass
  // if --ply-consistent did nothing.
  EXPECT_LT(consistent.size(), points.size());
  write_point_cloud_into_ply((dir + "want_some.ply").c_str(), consistent);
  EXPECT_EQ(read_text(dir + "some.ply"), read_text(dir + "want_some.ply"));

  // --range auto estimates the range even when the calibration gives ndisp.
  const program_result estimated =
      run_in(dir, TOLVANE_PATH, "", "--calib calib.txt --range auto left.png right.png -o e");
  EXPECT_EQ(estimated.status, 0);
  // rfind with position 0 can match at the very start alone, so this is a starts-with test.
  EXPECT_EQ(estimated.out.rfind("disparity range for image 1 = ", 0), 0u) << estimated.out;

  // A calibration with a field missing or malformed: named, status 1.
  struct Case {
    std::string text, message;
  };
  const Case bad[] = {
      {"cam0=[935 0 148; 0 935 138; 0 0 1]\ndoffs=50\n", "Error: calib.txt: no baseline\n"},
      {"cam0=[935 0 148; 0 935 138; 0 0 1]\ndoffs=50\nbaseline=160\nndisp=6.5\n",
       "Error: calib.txt: malformed ndisp=6.5: expected a whole number of 1 or more\n"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.message);
    write_text(dir + "calib.txt", c.text);
    const program_result refused =
        run_in(dir, TOLVANE_PATH, "", "--calib calib.txt --depth x.pfm left.png right.png -o x");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, c.message);
    EXPECT_FALSE(file_exists(dir + "x.pfm"));
  }
  const program_result missing =
      run_in(dir, TOLVANE_PATH, "", "--calib nowhere.txt left.png right.png");
  // Neither depth nor points are asked for, yet an unreadable calibration still stops the run.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.rfind("Error: cannot read calibration file nowhere.txt", 0), 0u)
      << missing.out;
}

TEST(TwoImageCommandLine, LowConsistencyWarnsInTheTwoImageFormOnly) {
  const std::string dir = make_scratch_dir();
  copy_example_pair(dir);
  const std::string warning =
      "of image 1's pixels passed the left-right check; the images may be swapped, the "
      "disparity range wrong, or the pair not rectified\n";
  // In swapped order the true disparities run from 0 down to -35, so a search over 0 to 40 finds
  // few matches that agree both ways. The run still succeeds, because this is a warning and not a
  // refusal.
  const program_result swapped =
      run_in(dir, TOLVANE_PATH, "", "--range 0 40 --radius 4 right.png left.png");
  EXPECT_EQ(swapped.status, 0);
  // Start and end of the warning are checked separately, so the figure between them is not pinned.
  EXPECT_EQ(swapped.err.rfind("tolvane: warning: only ", 0), 0u) << swapped.err;
  EXPECT_NE(swapped.err.find(warning), std::string::npos) << swapped.err;
  // The parameter-file run of the same pair prints nothing of it.
  write_text(dir + "tolvane_input.txt",
             "right.png left.png 0 40 disp1.png disp2.png occ1.png occ2.png "
             "4 0.99 7 2 0 12 12 25\n");
  // Same pair, range and radius as the run above, so the missing warning is due to the form of the
  // call and not to the values.
  const program_result file_run = run_in(dir, TOLVANE_PATH, "");
  EXPECT_EQ(file_run.status, 0);
  EXPECT_EQ(file_run.err, "");
  // The right order passes.
  const program_result good = run_in(dir, TOLVANE_PATH, "", "--range 0 40 left.png right.png");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
}

TEST(TwoImageCommandLine, ThreadBudgetThatIsNoNumberIsNamed) {
  const std::string dir = make_scratch_dir();
  write_shifted_pair(dir, 20, 6, 2);
  // The quirel cases below pass no arguments, so they take their images and numbers from this
  // file.
  write_text(dir + "quirel_input.txt", "left.png right.png 1 3 20 s.png\n");
  struct Case {
    const char* program;
    std::string environment, arguments, err;
  };
  // An unusable STEREO_THREADS falls back to TOLVANE_THREADS, and the warning names the count
  // taken, with "1 thread" in the singular. The last case has a valid value and must print
  // nothing.
  const Case cases[] = {
      {TOLVANE_PATH, "STEREO_THREADS=abc TOLVANE_THREADS=2", "--range 0 3 left.png right.png",
       "tolvane: warning: STEREO_THREADS=\"abc\" is not a positive integer; using 2 threads\n"},
      {TOLVANE_PATH, "STEREO_THREADS=0 TOLVANE_THREADS=1", "--range 0 3 left.png right.png",
       "tolvane: warning: STEREO_THREADS=\"0\" is not a positive integer; using 1 thread\n"},
      {QUIREL_PATH, "STEREO_THREADS=-4 TOLVANE_THREADS=3", "",
       "quirel: warning: STEREO_THREADS=\"-4\" is not a positive integer; using 3 threads\n"},
      {QUIREL_PATH, "STEREO_THREADS=2", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const program_result r = run_in(dir, c.program, c.environment, c.arguments);
    // A bad thread setting must not fail the run, and the comparison of the whole of standard
    // error rules out any further message.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
