// tolvane --dataset on small folders of each layout made here, then ravlin --dataset on what it
// wrote.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "pfm/pfm.h"
#include "png/png_io.h"
#include "tests/io_test_util.h"
#include "tests/program_runner.h"

namespace {

namespace fs = std::filesystem;

// 48 x 32 gives the 1536 pixels that the tests look for in ravlin's table. WriteCalib spells the
// same size out as text, so a change here must be made there and in the expected rows too.
constexpr int kWidth = 48, kHeight = 32;

// A repeatable noise value for a column, row and seed. Unsigned arithmetic wraps, so the large
// products are well defined, and the same arguments give the same value each time. That lets
// WritePair compute a shifted image directly instead of cutting both from a wider one.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// A textured plane at disparity d: the right image is the left one moved d pixels left.
void WritePair(const std::string& left, const std::string& right, int d, std::uint32_t seed) {
  std::vector<int> l(Count(kWidth, kHeight, 3)), r(l.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Samples are interleaved: pixel (2, 1) is number 50 in row order, so its three channels
        // lie at 150, 151 and 152.
        const std::size_t k = Count(y * kWidth + x, 1, 3) + c;
        l[k] = static_cast<int>(Hash(x, y, seed + c) % 256);
        // With d = 5, column 0 of the right image equals column 5 of the left one. The last d
        // columns of the right image sample texture beyond the left image's edge, and the first d
        // columns of the left one have no partner.
        r[k] = static_cast<int>(Hash(x + d, y, seed + c) % 256);
      }
    }
  }
  // The PNG writer is given a mutable char pointer, which the const parameters cannot supply, so
  // it gets copies.
  std::string ln = left, rn = right;
  write_rgb_image_arr_into_png(ln.data(), kWidth, kHeight, l.data());
  write_rgb_image_arr_into_png(rn.data(), kWidth, kHeight, r.data());
}

// ndisp is the value that varies because a dataset run takes its range from it: 16 gives "0 15"
// and 24 gives "0 23". Both cameras share one principal point, which agrees with doffs=0.
void WriteCalib(const std::string& path, int ndisp) {
  write_text(path,
             "cam0=[100 0 24; 0 100 16; 0 0 1]\ncam1=[100 0 24; 0 100 16; 0 0 1]\n"
             "doffs=0\nbaseline=10\nwidth=48\nheight=32\nndisp=" +
                 std::to_string(ndisp) + "\n");
}

// Middlebury's truth of a scene at disparity d: every pixel, all of them non-occluded.
void WriteMiddleburyTruth(const std::string& scene, int d) {
  const std::vector<float> truth(Count(kWidth, kHeight), static_cast<float>(d));
  write_float_arr_into_pfm((scene + "/disp0GT.pfm").c_str(), truth.data(), kWidth, kHeight);
  std::vector<int> mask(Count(kWidth, kHeight), 255);
  std::string name = scene + "/mask0nocc.png";
  write_image_arr_into_png(name.data(), kWidth, kHeight, mask.data());
}

// Keeps only text that ends in a newline: "a\nb" yields just "a", and empty text yields no lines.
// A program that left out its final newline would therefore come up one line short in the size
// checks.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// written list. Comparing the whole list also catches extra files, which single existence checks
// would miss.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using FileNames = std::vector<std::string>;

// Seconds as the programs print them: digits, a point and three digits.
bool IsSeconds(const std::string& text) {
  const std::size_t point = text.find('.');
  // For "12.345" the point is at 2 and the size is 6, so exactly three digits follow. The npos
  // test must stay: npos + 4 wraps round to 3, and "123" would otherwise pass as seconds.
  if (point == 0 || point == std::string::npos || text.size() != point + 4) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Only the first point is exempt, so a second point, a sign or a space fails here.
    if (k != point && (text[k] < '0' || text[k] > '9')) return false;
  }
  return true;
}

// Whether ravlin's table holds a row of `name` over `pixels` pixels.
bool HasRow(const std::string& table, const std::string& name, const std::string& pixels) {
  // The newline before and the space after pin the whole name to the start of a line, so a longer
  // name that contains it does not match. A name on the table's very first line is not found.
  const std::size_t row = table.find("\n" + name + " ");
  if (row == std::string::npos) return false;
  // Skips the padding between the name and the next column. The comparison includes the space
  // after the number, so 1536 does not match 15360.
  const std::size_t count = table.find_first_not_of(' ', row + 1 + name.size());
  return table.compare(count, pixels.size() + 1, pixels + " ") == 0;
}

// A line a dataset run prints for a scene that ran.
void ExpectSceneLine(const std::string& line, const std::string& scene, const std::string& range) {
  // For "alpha: range 0 15, 0.123 s" the start is 19 of 26 characters. Taking off the 2 of " s"
  // leaves the 5 of "0.123" for IsSeconds, which is reached only once both ends have matched.
  const std::string start = scene + ": range " + range + ", ";
  EXPECT_TRUE(line.starts_with(start) && line.ends_with(" s") &&
              IsSeconds(line.substr(start.size(), line.size() - start.size() - 2)))
      << line;
}

// Two good scenes among two that fail: an unreadable image and a bad calibration. The good
// ones get exactly the two-image form's raw map with the same options, and nothing more.
TEST(TolvaneDataset, MiddleburyFolderRunsEverySceneAndNamesTheFailedOnes) {
  struct Case {
    const char* name;
    std::string options;
  };
  // The same options go to the dataset run and to each single-pair run below, so their maps can be
  // compared under default and non-default settings.
  const Case cases[] = {{"the default settings", ""},
                        {"named options for every scene", "--radius 3 --alpha 0.5 --tolerance 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Names are appended to dir without a separator, so it has to end in a slash. The programs run
    // inside it, which is why the commands and the expected messages use relative paths such as
    // data/broken.
    const std::string dir = make_scratch_dir();
    const std::string data = dir + "data/";
    for (const char* scene : {"alpha", "beta", "broken", "unreadable"}) {
      fs::create_directories(data + scene);
    }
    WritePair(data + "alpha/im0.png", data + "alpha/im1.png", 5, 1);
    WriteCalib(data + "alpha/calib.txt", 16);
    WriteMiddleburyTruth(data + "alpha", 5);
    WritePair(data + "beta/im0.png", data + "beta/im1.png", 9, 7);
    WriteCalib(data + "beta/calib.txt", 24);
    WriteMiddleburyTruth(data + "beta", 9);
    WritePair(data + "broken/im0.png", data + "broken/im1.png", 5, 3);
    // The images of this scene are good and cam0 is cut short, so the calibration alone can make
    // it fail.
    write_text(data + "broken/calib.txt", "cam0=[1 0 0]\n");
    write_text(data + "unreadable/im0.png", "not a picture");
    // WritePair makes two files at once. The left one goes to other.png so that im0.png keeps its
    // unreadable text while im1.png is a proper image.
    WritePair(data + "unreadable/other.png", data + "unreadable/im1.png", 5, 4);
    WriteCalib(data + "unreadable/calib.txt", 16);
    fs::create_directories(data + "notes");  // no scene files: not a scene

    const program_result r =
        run_in(dir, TOLVANE_PATH, "", "--dataset data --name Mine " + c.options);
    // One failed scene is enough for status 1, even though the others ran and wrote their maps.
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    ExpectSceneLine(out[0], "alpha", "0 15");
    ExpectSceneLine(out[1], "beta", "0 23");
    EXPECT_NE(r.err.find("tolvane: scene broken failed: data/broken/calib.txt: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tolvane: scene unreadable failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("data/unreadable/im0.png"), std::string::npos) << r.err;
    // The total of 4 leaves out the notes folder.
    EXPECT_TRUE(r.err.ends_with("tolvane: 2 of 4 scenes failed\n")) << r.err;

    const FileNames written = {"calib.txt", "disp0GT.pfm",   "disp0Mine.pfm", "im0.png",
                               "im1.png",   "mask0nocc.png", "timeMine.txt"};
    EXPECT_EQ(Names(data + "alpha"), written);
    EXPECT_EQ(Names(data + "beta"), written);
    // A failed scene keeps just its inputs, with neither a map nor a time file.
    EXPECT_EQ(Names(data + "broken"), (FileNames{"calib.txt", "im0.png", "im1.png"}));
    EXPECT_FALSE(file_exists(data + "unreadable/disp0Mine.pfm"));
    EXPECT_FALSE(file_exists(data + "unreadable/timeMine.txt"));
    const std::string time = read_text(data + "alpha/timeMine.txt");
    // The newline test comes first for a reason: on an empty file size() - 1 would wrap round.
    EXPECT_TRUE(time.ends_with("\n") && IsSeconds(time.substr(0, time.size() - 1))) << time;

    // The single-pair form is given the range that the dataset run derived from ndisp. The maps
    // must agree byte for byte, not just within a tolerance.
    for (const auto& [scene, range] : {std::pair{"alpha", "0 15"}, std::pair{"beta", "0 23"}}) {
      const std::string s = std::string("data/") + scene;
      const program_result pair =
          run_in(dir, TOLVANE_PATH, "",
                 "--middlebury Pair --range " + std::string(range) + " " + c.options + " " + s +
                     "/im0.png " + s + "/im1.png -o " + scene + "_pair");
      ASSERT_EQ(pair.status, 0) << pair.err;
      EXPECT_EQ(ReadBytes(data + scene + "/disp0Mine.pfm"),
                ReadBytes(dir + scene + "_pair/disp0Pair.pfm"))
          << scene;
    }

    // Only alpha and beta were given truth files, and the expected summary counts two pairs with
    // none missing, although four scene folders exist.
    const program_result scored = run_in(dir, RAVLIN_PATH, "", "--dataset data --name Mine");
    EXPECT_EQ(scored.status, 0) << scored.err;
    EXPECT_NE(scored.out.find("Middlebury layout: 2 pairs, 2 scored, 0 missing"), std::string::npos)
        << scored.out;
    EXPECT_TRUE(HasRow(scored.out, "alpha", "1536") && HasRow(scored.out, "beta", "1536"))
        << scored.out;
  }
}

// KITTI: disp_0/*_10.png as 16-bit PNG of disparity x 256, the run's --kitti map; an image
// without its partner fails alone, the second frames (_11) are not pairs.
TEST(TolvaneDataset, KittiFolderWritesSixteenBitMapsRavlinScores) {
  const std::string dir = make_scratch_dir();
  const std::string data = dir + "kitti/";
  // disp_0 is not made here, so the run has to create it for its maps.
  for (const char* sub : {"image_2", "image_3", "disp_noc_0", "disp_occ_0"}) {
    fs::create_directories(data + sub);
  }
  // Both disparities lie inside the --range 0 15 passed below. No calibration is written for this
  // layout, so the range comes from the command line.
  const std::pair<const char*, int> scenes[] = {{"000000_10", 4}, {"000001_10", 11}};
  for (const auto& [stem, d] : scenes) {
    const std::string file = std::string(stem) + ".png";
    // The disparity doubles as the seed, which gives the two scenes different textures.
    WritePair(data + "image_2/" + file, data + "image_3/" + file, d, static_cast<std::uint32_t>(d));
    const std::vector<float> truth(Count(kWidth, kHeight), static_cast<float>(d));
    for (const char* sub : {"disp_noc_0/", "disp_occ_0/"}) {
      write_disparity_arr_into_kitti_png((data + sub + file).c_str(), truth.data(), kWidth,
                                         kHeight);
    }
  }
  // This pair is complete and readable, so its absence from disp_0 can only come from its name,
  // not from a failure.
  WritePair(data + "image_2/000000_11.png", data + "image_3/000000_11.png", 4, 2);
  WritePair(data + "image_2/000002_10.png", data + "other.png", 4, 5);  // no right image

  const program_result r = run_in(dir, TOLVANE_PATH, "", "--dataset kitti --range 0 15");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  ExpectSceneLine(out[0], "000000_10", "0 15");
  ExpectSceneLine(out[1], "000001_10", "0 15");
  EXPECT_NE(r.err.find("tolvane: scene 000002_10 failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kitti/image_3/000002_10.png"), std::string::npos) << r.err;
  // The three are the _10 images in image_2; the _11 frame is neither run nor counted.
  EXPECT_TRUE(r.err.ends_with("tolvane: 1 of 3 scenes failed\n")) << r.err;
  EXPECT_EQ(Names(data + "disp_0"), (FileNames{"000000_10.png", "000001_10.png"}));

  const program_result pair = run_in(dir, TOLVANE_PATH, "",
                                     "--kitti --range 0 15 kitti/image_2/000001_10.png "
                                     "kitti/image_3/000001_10.png -o pair");
  ASSERT_EQ(pair.status, 0) << pair.err;
  EXPECT_EQ(ReadBytes(data + "disp_0/000001_10.png"), ReadBytes(dir + "pair/disp1_kitti.png"));

  const program_result scored = run_in(dir, RAVLIN_PATH, "", "--dataset kitti");
  EXPECT_EQ(scored.status, 0) << scored.err;
  EXPECT_TRUE(HasRow(scored.out, "000000_10", "1536") && HasRow(scored.out, "000001_10", "1536"))
      << scored.out;
}

// What the dataset form refuses, before any scene runs.
TEST(TolvaneDataset, RefusesWhatDoesNotFitAWholeFolder) {
  const std::string dir = make_scratch_dir();
  // The mb scene is complete and would run, so a refusal below comes from the arguments. The kitti
  // folder has only image_2, which is enough for it to be named a KITTI folder in the message.
  fs::create_directories(dir + "mb/scene");
  WritePair(dir + "mb/scene/im0.png", dir + "mb/scene/im1.png", 3, 1);
  WriteCalib(dir + "mb/scene/calib.txt", 8);
  fs::create_directories(dir + "kitti/image_2");
  WritePair(dir + "kitti/image_2/000000_10.png", dir + "kitti/right.png", 3, 1);
  fs::create_directories(dir + "empty");
  struct Case {
    std::string arguments;
    int status;
    std::string first_line;
  };
  // Status 2 goes with arguments that do not fit. The last case alone expects 1: its arguments are
  // well formed, but the folder holds neither layout.
  const Case cases[] = {
      {"--dataset mb --name X im0.png im1.png", 2,
       "tolvane: --dataset takes no images or parameter file: tolvane --dataset DIR [--name NAME] "
       "[OPTIONS]"},
      {"--dataset mb --name X -o out", 2,
       "tolvane: -o names the files of one pair; --dataset writes each scene's own"},
      {"--middlebury Y --dataset mb --name X", 2,
       "tolvane: --middlebury names the files of one pair; --dataset writes each scene's own"},
      {"--dataset mb --name 'a/b'", 2,
       "tolvane: the --name NAME may hold only letters, digits, '_' and '-'"},
      {"--name X mb/scene/im0.png mb/scene/im1.png", 2, "tolvane: --name needs --dataset DIR"},
      {"--dataset mb --name X --radius -1", 2,
       "tolvane: --radius: radius must be 0 or more (got -1)"},
      {"--dataset", 2, "tolvane: --dataset needs a folder DIR"},
      {"--dataset mb", 2,
       "tolvane: the Middlebury folder mb needs --name NAME for its files disp0NAME.pfm and "
       "timeNAME.txt"},
      {"--dataset kitti --name X", 2,
       "tolvane: --name is for Middlebury folders; kitti is a KITTI folder, whose maps go to "
       "disp_0/"},
      {"--dataset empty --name X", 1,
       "empty: not a dataset folder (neither SCENE/im0.png of the Middlebury layout nor image_2/ "
       "of the KITTI layout is in it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const program_result r = run_in(dir, TOLVANE_PATH, "", c.arguments);
    EXPECT_EQ(r.status, c.status);
    // Scenes that run print a line to standard output, so empty output means the refusal came
    // first.
    EXPECT_EQ(r.out, "");
    // Only the first line is compared, so more text may follow it. If there is no newline, find
    // returns npos and substr keeps the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
  }
  // Checked once after the loop, so it covers all the cases together.
  EXPECT_FALSE(file_exists(dir + "mb/scene/disp0X.pfm"));
  EXPECT_FALSE(file_exists(dir + "kitti/disp_0"));
}

}  // namespace
