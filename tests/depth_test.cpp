// The calib.txt reader, the depth of a disparity map and the PLY file of its coloured points.
#include "depth/depth.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/image_error.h"

namespace {

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The calib.txt of Middlebury 2014's Piano at quarter size.
const char* const kPianoCalib =
    "cam0=[713.189 0 356.021; 0 713.189 238.263; 0 0 1]\n"
    "cam1=[713.189 0 387.361; 0 713.189 238.263; 0 0 1]\n"
    "doffs=31.34\n"
    "baseline=178.089\n"
    "width=707\n"
    "height=481\n"
    "ndisp=65\n"
    "isint=0\n"
    "vmin=9\n"
    "vmax=55\n"
    "dyavg=0.102\n"
    "dymax=0.481\n";

// The unnamed stream is destroyed at the end of its statement, so the text is flushed and the file
// closed before the caller gets the path. Binary mode keeps line ends as given.
std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ParseCalibration, ReadsMiddleburyText) {
  calibration c;
  // An empty string means success, and any other result is the message. ASSERT stops here on a
  // message, since the fields would then say nothing.
  ASSERT_EQ(parse_calibration(kPianoCalib, "calib.txt", &c), "");
  // Exact equality works because the text and the literal round to the same nearest double. A
  // parser that went through float would fail here.
  EXPECT_EQ(c.focal, 713.189);
  EXPECT_EQ(c.cx, 356.021);
  EXPECT_EQ(c.cy, 238.263);
  EXPECT_EQ(c.baseline, 178.089);
  EXPECT_EQ(c.doffs, 31.34);
  EXPECT_EQ(c.ndisp, 65);
  EXPECT_EQ(c.width, 707);
  EXPECT_EQ(c.height, 481);
}

TEST(ParseCalibration, ToleratesLayoutAndLeavesOptionalFieldsOut) {
  // Windows line ends, blanks around names and values, comments, unknown names, no ndisp.
  const std::string text =
      "# made by hand\r\n\r\n cam0 = [ 500 0 10.5 ;0 500 -2; 0 0 1 ]\r\nbaseline=0.25\r\n"
      "doffs=-3\r\nexposure=12 a.u.\r\n";
  calibration c;
  ASSERT_EQ(parse_calibration(text, "c.txt", &c), "");
  EXPECT_EQ(c.focal, 500);
  EXPECT_EQ(c.cx, 10.5);
  EXPECT_EQ(c.cy, -2);
  EXPECT_EQ(c.baseline, 0.25);
  EXPECT_EQ(c.doffs, -3);
  // 0 stands for "not given" in the optional fields. It cannot be confused with a value from the
  // file, because ndisp=0 is itself refused as malformed.
  EXPECT_EQ(c.ndisp, 0);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.height, 0);
}

// Each case expects the complete message, so the wording, the quoted value and the order of the
// checks are all fixed here.
TEST(ParseCalibration, RefusesMissingAndMalformedFieldsByName) {
  const std::string cam0 = "cam0=[700 0 300; 0 700 200; 0 0 1]\n";
  const std::string rest = "baseline=100\ndoffs=10\n";
  struct Case {
    const char* name;
    std::string text, message;
  };
  const Case cases[] = {
      {"empty file", "", "c.txt: no cam0"},
      {"no cam0", rest, "c.txt: no cam0"},
      {"no baseline", cam0 + "doffs=10\n", "c.txt: no baseline"},
      {"no doffs", cam0 + "baseline=100\n", "c.txt: no doffs"},
      {"cam0 of two rows", "cam0=[700 0 300; 0 700 200]\n" + rest,
       "c.txt: malformed cam0=[700 0 300; 0 700 200]: expected [f 0 cx; 0 f cy; 0 0 1]"},
      {"cam0 without brackets", "cam0=700 0 300; 0 700 200; 0 0 1\n" + rest,
       "c.txt: malformed cam0=700 0 300; 0 700 200; 0 0 1: expected [f 0 cx; 0 f cy; 0 0 1]"},
      {"cam0 with a word", "cam0=[700 0 x; 0 700 200; 0 0 1]\n" + rest,
       "c.txt: malformed cam0=[700 0 x; 0 700 200; 0 0 1]: expected [f 0 cx; 0 f cy; 0 0 1]"},
      {"cam0 with f 0", "cam0=[0 0 300; 0 0 200; 0 0 1]\n" + rest,
       "c.txt: malformed cam0=[0 0 300; 0 0 200; 0 0 1]: expected a focal length f above 0"},
      {"cam1 malformed", cam0 + "cam1=[1 2 3]\n" + rest,
       "c.txt: malformed cam1=[1 2 3]: expected [f 0 cx; 0 f cy; 0 0 1]"},
      {"baseline empty", cam0 + "baseline=\ndoffs=1\n",
       "c.txt: malformed baseline=: expected a number above 0"},
      {"baseline negative", cam0 + "baseline=-5\ndoffs=1\n",
       "c.txt: malformed baseline=-5: expected a number above 0"},
      {"baseline with a unit", cam0 + "baseline=100mm\ndoffs=1\n",
       "c.txt: malformed baseline=100mm: expected a number above 0"},
      {"doffs not finite", cam0 + "baseline=100\ndoffs=inf\n",
       "c.txt: malformed doffs=inf: expected a number"},
      {"ndisp fractional", cam0 + rest + "ndisp=6.5\n",
       "c.txt: malformed ndisp=6.5: expected a whole number of 1 or more"},
      {"ndisp 0", cam0 + rest + "ndisp=0\n",
       "c.txt: malformed ndisp=0: expected a whole number of 1 or more"},
      {"width a word", cam0 + rest + "width=wide\n",
       "c.txt: malformed width=wide: expected a whole number of 1 or more"},
      {"vmax a word", cam0 + rest + "vmax=high\n", "c.txt: malformed vmax=high: expected a number"},
      {"given twice", cam0 + rest + "doffs=11\n", "c.txt: doffs is given twice"},
      {"no equals sign", cam0 + "baseline 100\ndoffs=1\n",
       "c.txt: line 2 is not name=value: baseline 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calibration calib;
    // A marker that no case's text contains. In the "given twice" case cam0 is valid with f = 700,
    // so a parser that stored fields as it went would leave 700 here instead of 42.
    calib.focal = 42;
    EXPECT_EQ(parse_calibration(c.text, "c.txt", &calib), c.message);
    EXPECT_EQ(calib.focal, 42);  // left alone
  }
}

TEST(ReadCalibration, ReadsFileAndNamesUnreadableOne) {
  const std::string path = write_file("piano_calib.txt", kPianoCalib);
  calibration c;
  ASSERT_EQ(read_calibration(path.c_str(), &c), "");
  EXPECT_EQ(c.focal, 713.189);
  EXPECT_EQ(c.ndisp, 65);
  const std::string missing = testing::TempDir() + "no_such_calib.txt";
  // The end of the message is the system's text for a file that does not exist, so the test also
  // fixes that the cause is passed on.
  EXPECT_EQ(read_calibration(missing.c_str(), &c),
            "cannot read calibration file " + missing + ": No such file or directory");
  // This cam0 is valid and both baseline and doffs are missing, so baseline is the one named. The
  // message starts with the path, as a parse error does with the name it was given.
  const std::string broken = write_file("broken_calib.txt", "cam0=[1 0 0; 0 1 0; 0 0 1]\n");
  EXPECT_EQ(read_calibration(broken.c_str(), &c), broken + ": no baseline");
}

TEST(ReadCalibration, ReadsEveryMiddleburyScene) {
  const std::string root = std::string(SHARED_DATA_DIR) + "/middlebury2014Q/";
  struct stat info;
  // The scenes are optional data: without the directory the test is skipped rather than failed.
  if (stat(root.c_str(), &info) != 0) GTEST_SKIP() << "no Middlebury data at " << root;
  const char* const scenes[] = {"ArtL",       "Piano",   "PianoL",  "Playroom", "Playtable",
                                "PlaytableP", "Recycle", "Shelves", "Teddy"};
  for (const char* scene : scenes) {
    SCOPED_TRACE(scene);
    const std::string path = root + scene + "/calib.txt";
    calibration c;
    // A failed ASSERT leaves the whole test, so the scenes after the first unreadable one are not
    // tried. SCOPED_TRACE names the scene in the output.
    ASSERT_EQ(read_calibration(path.c_str(), &c), "");
    EXPECT_GT(c.focal, 0);
    EXPECT_GT(c.baseline, 0);
    EXPECT_GT(c.ndisp, 0);
    EXPECT_GT(c.width, 0);
    EXPECT_GT(c.height, 0);
  }
  // The loop only asks for positive values, which swapped or misplaced fields could still meet.
  // One scene is therefore compared value by value.
  calibration art;
  ASSERT_EQ(read_calibration((root + "ArtL/calib.txt").c_str(), &art), "");
  EXPECT_EQ(art.focal, 935);
  EXPECT_EQ(art.cx, 148);
  EXPECT_EQ(art.cy, 138);
  EXPECT_EQ(art.doffs, 50);
  EXPECT_EQ(art.baseline, 160);
  EXPECT_EQ(art.ndisp, 64);
  EXPECT_EQ(art.width, 347);
  EXPECT_EQ(art.height, 277);
}

TEST(CalibrationFault, NamesTheFaultyValue) {
  calibration good;
  good.focal = 100;
  good.baseline = 2;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double focal, baseline, doffs, cx;
    std::string message;
  };
  // A negative doffs is valid, unlike a focal length or baseline of 0 or below. The principal
  // point is reported as the pair cx cy, hence "inf 0" with cy left at its default.
  const Case cases[] = {
      {"valid", 100, 2, -4, 3, ""},
      {"focal 0", 0, 2, 0, 0, "focal length must be a finite number above 0 (got 0)"},
      {"focal negative", -2, 2, 0, 0, "focal length must be a finite number above 0 (got -2)"},
      {"focal infinite", inf, 2, 0, 0, "focal length must be a finite number above 0 (got inf)"},
      {"baseline 0", 100, 0, 0, 0, "baseline must be a finite number above 0 (got 0)"},
      {"doffs infinite", 100, 2, -inf, 0, "doffs must be a finite number (got -inf)"},
      {"cx infinite", 100, 2, 0, inf, "principal point must be finite (got inf 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a fresh copy keeps the cases independent: what one case sets cannot reach the
    // next.
    calibration calib = good;
    calib.focal = c.focal;
    calib.baseline = c.baseline;
    calib.doffs = c.doffs;
    calib.cx = c.cx;
    EXPECT_EQ(calibration_fault(calib), c.message);
  }
}

// A hand-made 4 x 3 map with every case: positive, zero-sum, negative-sum, unknown (inf, NaN)
// and sub-pixel disparities.
const int kW = 4, kH = 3;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Stored row by row, so pixel (i, j) is element i * 4 + j. With the doffs of 2 used below, -2
// gives the sum 0 and -3 gives -1. Seven elements have a finite depth: 0, 1, 5, 7, 9, 10 and 11.
const std::vector<float> kDisp = {10.0f, 20.5f,  -2.0f, -3.0f,  //
                                  kInf,  4.25f,  kNaN,  0.0f,   //
                                  -kInf, 1e-30f, 7.0f,  2.0f};

// Baseline times focal length is 30, which keeps the expected depths easy to work out by hand. The
// principal point lies inside the 4 x 3 map, so the points get x and y of both signs.
calibration hand_calibration() {
  calibration c;
  c.focal = 100;
  c.cx = 1.5;
  c.cy = 0.75;
  c.baseline = 0.3;
  c.doffs = 2;
  return c;
}

TEST(DepthOfDisparity, FollowsTheFormulaAndMarksUnknownDepths) {
  const calibration c = hand_calibration();
  std::vector<float> depth(kDisp.size());
  // Every pixel without a usable depth must become positive infinity, even where the disparity is
  // NaN or negative infinity or the sum is below 0. The disparity 1e-30 vanishes when added to 2
  // and gives 15, the same as disparity 0.
  depth_of_disparity(kW, kH, kDisp.data(), c, depth.data());
  // (B * f) / (d + doffs) = 30 / (d + 2), rounded to float.
  const std::vector<float> want = {static_cast<float>(30.0 / 12.0),
                                   static_cast<float>(30.0 / 22.5),
                                   kInf,
                                   kInf,
                                   kInf,
                                   static_cast<float>(30.0 / 6.25),
                                   kInf,
                                   15.0f,
                                   kInf,
                                   static_cast<float>(30.0 / (1e-30f + 2.0)),
                                   static_cast<float>(30.0 / 9.0),
                                   7.5f};
  for (std::size_t p = 0; p < want.size(); ++p) EXPECT_EQ(Bits(depth[p]), Bits(want[p])) << p;
}

// The points of a binary little-endian PLY file with float x, y, z and uchar red, green, blue,
// read as a consumer would: the header line by line, then 15 bytes a vertex.
struct ply_points {
  std::vector<std::string> header;
  std::vector<float> xyz;
  std::vector<std::uint8_t> rgb;
  std::size_t trailing = 0;  // bytes after the last vertex
};

// Decodes the file without help from the writer, so a mistake in the layout cannot cancel itself
// out. A missing or short file is not reported here: it yields fewer values, which the callers'
// size checks catch.
ply_points read_ply(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  ply_points ply;
  std::string line;
  std::size_t count = 0;
  // getline removes only the newline, so a carriage return would stay in the line and fail the
  // header comparison. Stopping at end_header leaves the stream on the first vertex byte.
  while (std::getline(in, line)) {
    ply.header.push_back(line);
    // rfind from position 0 tests for a prefix, and 15 is the length of that prefix, so the rest
    // of the line is the count.
    if (line.rfind("element vertex ", 0) == 0) count = std::stoul(line.substr(15));
    if (line == "end_header") break;
  }
  for (std::size_t k = 0; k < count; ++k) {
    unsigned char bytes[15];
    if (!in.read(reinterpret_cast<char*>(bytes), 15)) break;
    for (int c = 0; c < 3; ++c) {
      std::uint32_t bits = 0;
      // Builds the value from its lowest byte up, whatever the byte order of the host: 00 00 80 3f
      // gives 0x3f800000, which is 1.0f.
      for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(bytes[4 * c + b]) << (8 * b);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      ply.xyz.push_back(value);
      // One colour sample is added per coordinate, so xyz and rgb stay equally long and one index
      // serves both.
      ply.rgb.push_back(bytes[12 + c]);
    }
  }
  char extra;
  while (in.get(extra)) ++ply.trailing;
  return ply;
}

// The property order is what fixes the 15 bytes of a vertex: three 4-byte floats, then three
// single bytes.
const std::vector<std::string> header_of(std::size_t n) {
  return {"ply",
          "format binary_little_endian 1.0",
          "element vertex " + std::to_string(n),
          "property float x",
          "property float y",
          "property float z",
          "property uchar red",
          "property uchar green",
          "property uchar blue",
          "end_header"};
}

TEST(PointCloudOfDisparity, WritesEveryFinitePointInRowOrderAndReadsBack) {
  const calibration c = hand_calibration();
  std::vector<std::uint32_t> rgb(kDisp.size());
  // Gives every pixel its own colour and every channel its own range, so swapped channels or
  // shifted points show up. Pixel 5 is red 5, green 105, blue 245, with red in the lowest byte.
  for (std::size_t p = 0; p < rgb.size(); ++p) {
    rgb[p] = static_cast<std::uint32_t>(p) | static_cast<std::uint32_t>(100 + p) << 8 |
             static_cast<std::uint32_t>(250 - p) << 16;
  }
  std::vector<int> occ(kDisp.size(), 255);
  occ[0] = 0;  // a finite depth, inconsistent
  occ[2] = 0;  // no depth anyway
  // Only 255 counts as consistent, so a value in between must drop the pixel just as 0 does.
  occ[11] = 128;
  struct Case {
    const char* name;
    const int* occ;
  };
  const Case cases[] = {{"every finite depth", nullptr}, {"consistent pixels only", occ.data()}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The points an independent reading of the formulas expects.
    std::vector<float> want_xyz;
    std::vector<std::uint8_t> want_rgb;
    for (int i = 0; i < kH; ++i) {
      for (int j = 0; j < kW; ++j) {
        const int p = i * kW + j;
        const double den = static_cast<double>(kDisp[p]) + 2.0;
        if (!std::isfinite(kDisp[p]) || den <= 0) continue;
        if (k.occ != nullptr && k.occ[p] != 255) continue;
        const double z = 30.0 / den;
        // Pixel 5 is row 1, column 1 with disparity 4.25: z = 30 / 6.25 = 4.8, x = -0.5 * 4.8 /
        // 100 = -0.024 and y = 0.25 * 4.8 / 100 = 0.012. The results are compared bit for bit, so
        // the order of operations matters: another grouping could round differently.
        want_xyz.push_back(static_cast<float>(((j - 1.5) * z) / 100.0));
        want_xyz.push_back(static_cast<float>(((i - 0.75) * z) / 100.0));
        want_xyz.push_back(static_cast<float>(z));
        want_rgb.push_back(static_cast<std::uint8_t>(p));
        want_rgb.push_back(static_cast<std::uint8_t>(100 + p));
        want_rgb.push_back(static_cast<std::uint8_t>(250 - p));
      }
    }
    point_cloud points;
    point_cloud_of_disparity(kW, kH, kDisp.data(), rgb.data(), k.occ, c, &points);
    ASSERT_EQ(points.size(), want_xyz.size() / 3);
    // The mask drops pixels 0 and 11 from the seven finite depths. Pixel 2 is masked too but had
    // no depth to lose.
    EXPECT_EQ(points.size(), k.occ == nullptr ? 7u : 5u);

    // Both cases write to the same path. The second cloud is shorter, so the writer must replace
    // the old file, or the trailing byte count would not be 0.
    const std::string path = testing::TempDir() + "points.ply";
    write_point_cloud_into_ply(path.c_str(), points);
    const ply_points ply = read_ply(path);
    EXPECT_EQ(ply.header, header_of(points.size()));
    ASSERT_EQ(ply.xyz.size(), want_xyz.size());
    for (std::size_t v = 0; v < want_xyz.size(); ++v) {
      EXPECT_EQ(Bits(ply.xyz[v]), Bits(want_xyz[v])) << v;
      EXPECT_EQ(Bits(points.xyz[v]), Bits(want_xyz[v])) << v;
      EXPECT_EQ(ply.rgb[v], want_rgb[v]) << v;
    }
    EXPECT_EQ(ply.trailing, 0u);
  }
}

TEST(WritePointCloudIntoPly, WritesAnEmptyCloudAndNamesAFileItCannotCreate) {
  const std::string path = testing::TempDir() + "empty.ply";
  write_point_cloud_into_ply(path.c_str(), point_cloud{});
  const ply_points ply = read_ply(path);
  EXPECT_EQ(ply.header, header_of(0));
  EXPECT_EQ(ply.trailing, 0u);
  // Six coordinates make two points, but three colour samples make only one.
  point_cloud uneven;
  uneven.xyz = {1, 2, 3, 4, 5, 6};
  uneven.rgb = {1, 2, 3};
  const std::string uneven_path = testing::TempDir() + "uneven.ply";
  try {
    write_point_cloud_into_ply(uneven_path.c_str(), uneven);
    // Reached only if nothing was thrown; without it a writer that accepted the uneven cloud would
    // pass unnoticed.
    ADD_FAILURE() << "no failure";
  } catch (const image_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write PLY file " + uneven_path +
                                         ": the points do not have 3 coordinates and 3 colour "
                                         "samples each");
  }
  const std::string bad = testing::TempDir() + "no_such_dir/points.ply";
  try {
    write_point_cloud_into_ply(bad.c_str(), point_cloud{});
    ADD_FAILURE() << "no failure";
  } catch (const image_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write PLY file " + bad + ": No such file or directory");
  }
}

TEST(WritePointCloudIntoPly, KeepsManyPointsAcrossItsBuffer) {
  // More points than one buffer of the writer holds, each distinct.
  point_cloud points;
  // Comes to 10007 * 15 = 150105 bytes of vertices.
  const std::size_t n = 10007;
  for (std::size_t k = 0; k < n; ++k) {
    // x alone tells the points apart, since floats hold whole numbers of this size exactly. For k
    // = 0 the y is -0.0, whose sign only the comparison by bits can check.
    points.xyz.insert(points.xyz.end(), {static_cast<float>(k), -0.5f * k, 1.0f / (k + 1)});
    points.rgb.insert(points.rgb.end(),
                      {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                       static_cast<std::uint8_t>(7 * k)});
  }
  const std::string path = testing::TempDir() + "many.ply";
  write_point_cloud_into_ply(path.c_str(), points);
  const ply_points ply = read_ply(path);
  EXPECT_EQ(ply.header, header_of(n));
  ASSERT_EQ(ply.xyz.size(), points.xyz.size());
  for (std::size_t v = 0; v < points.xyz.size(); ++v) {
    // ASSERT stops at the first difference, so one lost or repeated block does not print thousands
    // of failures.
    ASSERT_EQ(Bits(ply.xyz[v]), Bits(points.xyz[v])) << v;
    ASSERT_EQ(ply.rgb[v], points.rgb[v]) << v;
  }
  EXPECT_EQ(ply.trailing, 0u);
}

}  // namespace
