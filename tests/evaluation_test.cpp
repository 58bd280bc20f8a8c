// Tests of scoring: the PFM reader, the disparity map readers, the matcher's 8-bit levels, the
// figures, the mask regions, the error image, the colour pictures and end-to-end runs of ravlin
// on single maps and on Middlebury and KITTI folders.
#include "evaluation/evaluation.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "algorithms/algorithms.h"
#include "gtest/gtest.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "tests/io_test_util.h"
#include "tests/program_runner.h"
#include "util/c_array.h"

namespace {

// Infinity stands for "nothing known here" in the maps of these tests: an unknown truth or a
// missing estimate. The readers are expected to return it for a PNG sample of 0 and for a level
// that no disparity gives.
const float kInf = std::numeric_limits<float>::infinity();
// A NaN counts as unknown just as infinity does. Since NaN != NaN, maps that may hold one are
// compared through FloatBits and not with ==.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The tests write several cases in turn to the same name, so a case has to write its file before
// it reads it and must not rely on what an earlier case left there.
std::string TempPath(const std::string& name) { return testing::TempDir() + "evaluation_" + name; }

// Comparing bit patterns makes a NaN equal to the same NaN and tells 0 from -0, which == on floats
// does not do. The copy by memcpy avoids reading a float through a pointer to an integer.
std::uint32_t FloatBits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// The same for double; ExpectSameFigure uses it to demand figures that agree to the last bit, not
// merely to a tolerance.
std::uint64_t Bits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Turns a whole map into integers so that EXPECT_EQ on two vectors works with infinities and NaNs
// among the values.
std::vector<std::uint32_t> FloatBits(const std::vector<float>& v) {
  std::vector<std::uint32_t> bits;
  for (float x : v) bits.push_back(FloatBits(x));
  return bits;
}

// The bytes of the header followed by the samples as float32 in the given byte order.
Bytes MakePfm(const std::string& header, const std::vector<float>& samples, bool little_endian) {
  // The header is copied as it stands and is not checked against the number of samples. The tests
  // of broken files depend on this to build headers that announce more data than follows.
  Bytes b(header.begin(), header.end());
  for (float v : samples) {
    const std::uint32_t bits = FloatBits(v);
    for (int k = 0; k < 4; ++k) {
      // For 1.5f, whose bits are 0x3FC00000, the big-endian shifts 24, 16, 8, 0 give the bytes 3F
      // C0 00 00; the little-endian shifts 0, 8, 16, 24 give 00 00 C0 3F. The result does not
      // depend on the byte order of the machine.
      const int shift = little_endian ? 8 * k : 8 * (3 - k);
      b.push_back(static_cast<unsigned char>(bits >> shift));
    }
  }
  return b;
}

// The encoding half of WritePng; its locals do not change after setjmp.
bool EncodePng(std::FILE* fp, png_structp png, png_infop info, int w, int h, int bit_depth,
               int color_type, bool interlaced, png_bytepp rows) {
  // An error inside a libpng call below jumps back to this line, which then returns false. The
  // function must still be running when that happens, so the setjmp and the calls it covers belong
  // in the same function. The vectors live in the caller, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng's error return
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bit_depth,
               color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes it ahead of the image data. Its
  // 16 entries are grays from 0 to 240, so samples of a palette image must be indices from 0 to
  // 15.
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[16];
    for (int k = 0; k < 16; ++k) {
      palette[k].red = palette[k].green = palette[k].blue = static_cast<png_byte>(16 * k);
    }
    png_set_PLTE(png, info, palette, 16);
  }
  png_write_info(png, info);
  // png_write_image takes the rows of the full image and makes the Adam7 passes itself, so
  // interlaced and plain files need no different handling here.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// A PNG written with libpng: samples row by row, channels of a pixel together; 16-bit samples
// are stored most significant byte first, samples below 8 bits packed.
void WritePng(const std::string& path, int w, int h, int bit_depth, int color_type,
              const std::vector<unsigned>& samples, bool interlaced = false) {
  // A palette image falls through to 1 channel like plain gray, because its samples are indices.
  const int channels = color_type == PNG_COLOR_TYPE_RGB          ? 3
                       : color_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                 : 1;
  // A failed ASSERT leaves this helper only; the calling test goes on, and will then probably fail
  // again on the file that was not written.
  ASSERT_EQ(samples.size(), Count(w, h, channels));
  // Rows are padded to whole bytes: two samples of 4 bits take (2 * 4 + 7) / 8 = 1 byte, three
  // would take 2.
  const std::size_t rowbytes = (Count(w, 1, channels) * bit_depth + 7) / 8;
  // The zero fill matters for depths below 8 bits, where samples are joined into their byte with
  // |=.
  std::vector<png_byte> data(rowbytes * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int s = 0; s < w * channels; ++s) {
      const unsigned v = samples[Count(y, w * channels) + s];
      png_byte* row = &data[rowbytes * y];
      if (bit_depth == 16) {
        // The sample 640 is 0x0280 and is stored as 02 80. Higher bits than the low 16 are dropped
        // by the casts, which RefusesWhatItCannotRead makes use of.
        row[2 * s] = static_cast<png_byte>(v >> 8);
        row[2 * s + 1] = static_cast<png_byte>(v);
      } else if (bit_depth == 8) {
        row[s] = static_cast<png_byte>(v);
      } else {
        const int bit = s * bit_depth;
        // The first sample goes into the high bits of its byte. With 4 bits and the samples 1 and
        // 2, the shifts are 4 and 0 and the byte becomes 0x12. A sample must fit its depth, or it
        // would spill into its neighbour's bits.
        row[bit / 8] |= static_cast<png_byte>(v << (8 - bit_depth - bit % 8));
      }
    }
  }
  // libpng wants a pointer to each row. They point into data, which must therefore keep its size
  // and place until EncodePng has returned.
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = &data[rowbytes * y];
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = EncodePng(fp, png, info, w, h, bit_depth, color_type, interlaced, rows.data());
  // The libpng structures and the file are released before ok is checked, so a failed encoding
  // leaves neither of them open.
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
  ASSERT_TRUE(ok);
}

// The levels come by value and the path is copied because write_image takes pointers to non-const
// data; the caller's objects cannot be changed this way.
void WriteGray(const std::string& path, std::vector<int> gray, int w, int h) {
  std::string name = path;
  ASSERT_EQ(write_image(name.data(), gray.data(), w, h), 0);
}

// A map as the tests see it, row 0 at the top. The starting values of -1 stay in place where a
// reader does not set a field, so they cannot be mistaken for a real size or depth.
struct FloatMap {
  int w = -1, h = -1;
  std::vector<float> values;
  int bits = -1;  // bits per sample, from the readers that give it
};

// Common part of the read helpers: read gets the addresses of the width, the height and the array
// pointer, and must set all three. If it throws, as it is expected to for a refused file, nothing
// is copied and the exception goes on to ErrorOf in the calling test.
template <typename Read>
FloatMap ReadWith(Read read) {
  FloatMap m;
  float* raw = nullptr;
  read(&m.w, &m.h, &raw);
  // The array is handed to its owner before the copy, so that it does not stay behind if the
  // assignment below throws.
  c_array<float> owner(raw);
  // The number of values follows from the size the reader reported, so a wrong size would show
  // here as a wrong number of values in the comparison.
  m.values.assign(raw, raw + Count(m.w, m.h));
  return m;
}

// Calls the PFM reader directly, without the choice by extension that ReadMap goes through.
FloatMap ReadPfm(const std::string& path) {
  return ReadWith(
      [&](int* w, int* h, float** p) { read_pfm_into_float_arr(path.c_str(), w, h, p); });
}

// Reads the file twice, with and without asking for the sample depth, and returns the first
// result. A scale of 0 asks for the default, which the cases below show as 256 for 16-bit and 1
// for 8-bit samples. For a refused file the first read throws and the second is not reached.
FloatMap ReadMap(const std::string& path, double scale) {
  int bits = -1;
  FloatMap m = ReadWith([&](int* w, int* h, float** p) {
    read_disparity_map_into_float_arr(path.c_str(), scale, w, h, p, &bits);
  });
  m.bits = bits;
  // The read without the depth gives the same map.
  const FloatMap plain = ReadWith([&](int* w, int* h, float** p) {
    read_disparity_map_into_float_arr(path.c_str(), scale, w, h, p);
  });
  // Compared as bits because a PFM may carry NaN, which would make equal maps look different.
  EXPECT_EQ(FloatBits(plain.values), FloatBits(m.values));
  return m;
}

// Pins the written bytes first and then reads them back, so that a writer and a reader with the
// same mistake in row order or byte order cannot pass together.
TEST(Pfm, WriterOutputReadsBackExactly) {
  const std::string path = TempPath("written.pfm");
  const std::vector<int> map = {1, -2, 3, 40, 0, -7};  // 3 x 2, row 0 at the top
  write_disparity_arr_into_pfm(path.c_str(), map.data(), 3, 2);
  // PFM stores the bottom row first: the rows 1 -2 3 and 40 0 -7 appear in the file as 40 0 -7 1
  // -2 3. The negative scale announces little-endian samples.
  const Bytes want = MakePfm("Pf\n3 2\n-1\n", {40, 0, -7, 1, -2, 3}, true);
  EXPECT_EQ(ReadBytes(path), want);
  const FloatMap m = ReadPfm(path);
  EXPECT_EQ(m.w, 3);
  EXPECT_EQ(m.h, 2);
  EXPECT_EQ(FloatBits(m.values), FloatBits(std::vector<float>{1, -2, 3, 40, 0, -7}));
}

TEST(Pfm, ReadsHeaderLayoutsAndByteOrders) {
  // The sample 0x3F800020 starts with a space byte in little-endian order: only one white-space
  // byte may end the header.
  float spacey;
  // In little-endian order the bytes are 20 00 80 3F. A reader that skipped every white-space byte
  // after the scale would swallow the 20 and shift all samples by one byte.
  const std::uint32_t spacey_bits = 0x3F800020;
  std::memcpy(&spacey, &spacey_bits, sizeof spacey);
  // In the two colour cases three floats make up one pixel. For 2 x 1 the samples 1 to 6 are the
  // pixels (1,2,3) and (4,5,6), so the first channels are 1 and 4. For 1 x 2 the same pixels are
  // the bottom and the top row, so the result is 4 and then 1.
  struct Case {
    const char* name;
    std::string header;
    std::vector<float> samples;  // as stored: bottom row first
    bool little_endian;
    int w, h;
    std::vector<float> want;  // row 0 at the top
  };
  // clang-format off
  const Case cases[] = {
      {"big-endian, positive scale", "Pf\n2 2\n1.0\n", {1.5f, kInf, -3, 0.25f}, false, 2, 2,
       {-3, 0.25f, 1.5f, kInf}},
      {"scale magnitude ignored", "Pf\n1 1\n-0.003\n", {7}, true, 1, 1, {7}},
      {"any white space between words", "Pf \t 2\r\n\n1  -1 ", {spacey, kNaN}, true, 2, 1,
       {spacey, kNaN}},
      {"PF keeps the first channel", "PF\n2 1\n-1\n", {1, 2, 3, 4, 5, 6}, true, 2, 1, {1, 4}},
      {"PF big-endian", "PF\n1 2\n1\n", {1, 2, 3, 4, 5, 6}, false, 1, 2, {4, 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("layout.pfm");
    WriteBytes(path, MakePfm(c.header, c.samples, c.little_endian));
    const FloatMap m = ReadPfm(path);
    EXPECT_EQ(m.w, c.w);
    EXPECT_EQ(m.h, c.h);
    // One case carries a NaN and another an infinity, so the values are compared by their bits.
    EXPECT_EQ(FloatBits(m.values), FloatBits(c.want));
  }
  // Bytes after the samples are not read.
  const std::string path = TempPath("trailing.pfm");
  // One extra byte after a complete image; the reader must accept the file rather than demand an
  // exact length.
  Bytes b = MakePfm("Pf\n1 1\n-1\n", {2}, true);
  b.push_back('x');
  WriteBytes(path, b);
  EXPECT_EQ(FloatBits(ReadPfm(path).values), FloatBits(std::vector<float>{2}));
}

// Compares whole messages, not just the fact of failure. Faults in the header's words are reported
// behind "cannot read PFM file", while an unsupported size and missing samples are reported behind
// the bare path.
TEST(Pfm, RefusesBrokenFiles) {
  const std::string path = TempPath("broken.pfm");
  const std::string bad = "cannot read PFM file " + path + ": ";
  const std::string not_pfm = bad + "not a PFM file (it must start with \"Pf\" or \"PF\")";
  // The sizes are passed as text because the message repeats the numbers from the header, zero and
  // negative ones included.
  auto size = [&](const char* w, const char* h) {
    return path + ": image size " + w + " x " + h +
           " is not supported (width and height must be at least 1 and 3 x width x height at "
           "most 2147483647)";
  };
  // The header takes 10 bytes and the six floats 24, so removing one byte leaves the 33 that the
  // message names. The PF case has 10 + 2 * 4 = 18 bytes where 10 + 3 * 4 = 22 are needed.
  Bytes cut_short = MakePfm("Pf\n3 2\n-1\n", {1, 2, 3, 4, 5, 6}, true);
  cut_short.pop_back();
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;
  };
  // The size 30000 x 30000 is refused because of the factor 3: 900,000,000 pixels fit in an int,
  // but 2,700,000,000 channel values do not. The size check comes before the sample check, as this
  // file holds no samples at all and is still refused for its size.
  const Case cases[] = {
      {"empty file", {}, not_pfm},
      {"other magic", MakePfm("P6\n1 1\n255\n", {0}, true), not_pfm},
      {"no space after the magic", MakePfm("Pf1 1\n-1\n", {0}, true), not_pfm},
      {"header cut", MakePfm("Pf\n3", {}, true), bad + "the header ends before the height"},
      {"word instead of a size", MakePfm("Pf\n3 x2\n-1\n", {}, true),
       bad + "the height 'x2' is not an integer"},
      {"lone sign", MakePfm("Pf\n- 2\n-1\n", {}, true), bad + "the width is not a number"},
      {"endless digits", MakePfm("Pf\n" + std::string(70, '9') + " 1\n-1\n", {}, true),
       bad + "the width is too long"},
      {"zero width", MakePfm("Pf\n0 2\n-1\n", {}, true), size("0", "2")},
      {"negative height", MakePfm("Pf\n3 -2\n-1\n", {}, true), size("3", "-2")},
      {"3 x w x h beyond INT_MAX", MakePfm("Pf\n30000 30000\n-1\n", {}, true),
       size("30000", "30000")},
      {"zero scale", MakePfm("Pf\n1 1\n0\n", {1}, true),
       bad + "the scale '0' is not a nonzero number"},
      {"garbage scale", MakePfm("Pf\n1 1\n-1x\n", {1}, true),
       bad + "the scale '-1x' is not a nonzero number"},
      {"no byte after the scale", MakePfm("Pf\n1 1\n-1", {}, true),
       bad + "the header ends before the samples"},
      {"samples cut short", cut_short,
       path + ": the file (33 bytes) is too short to hold the 3 x 2 image it announces"},
      {"PF needs three channels", MakePfm("PF\n1 1\n-1\n", {1, 2}, true),
       path + ": the file (18 bytes) is too short to hold the 1 x 1 image it announces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    EXPECT_EQ(ErrorOf([&] { ReadPfm(path); }), c.want);
  }
  // A file that does not exist gets the message of a failed open with the system's reason, not the
  // one for a broken PFM.
  const std::string missing = TempPath("missing.pfm");
  EXPECT_EQ(ErrorOf([&] { ReadPfm(missing); }),
            "cannot open input file " + missing + ": No such file or directory");
}

// The wanted value is the first channel divided by the scale, with 0 read as unknown. At the
// default of 256 the sample 640 gives 2.5 and 65535 gives 255.99609375; a reader that cut samples
// to 8 bits would lose these fractions.
TEST(DisparityPng, KeepsEveryBitAndUsesTheScale) {
  struct Case {
    const char* name;
    int bit_depth, color_type;
    bool interlaced;
    // With several channels, a pixel's samples stand together. In the RGBA case the second pixel
    // is 0 9 9 9: its first channel is 0, so it is unknown although the other channels are not 0.
    std::vector<unsigned> samples;  // 2 x 2
    double scale;
    std::vector<float> want;
  };
  // clang-format off
  const Case cases[] = {
      {"16-bit gray, default scale 256", 16, PNG_COLOR_TYPE_GRAY, false, {0, 256, 640, 65535},
       0, {kInf, 1, 2.5f, 255.99609375f}},
      {"16-bit gray, scale 100", 16, PNG_COLOR_TYPE_GRAY, false, {0, 100, 250, 1}, 100,
       {kInf, 1, 2.5f, 0.01f}},
      {"16-bit interlaced RGBA, first channel", 16, PNG_COLOR_TYPE_RGB_ALPHA, true,
       {512, 1, 2, 3, 0, 9, 9, 9, 65280, 0, 0, 0, 3, 65535, 65535, 65535}, 0,
       {2, kInf, 255, 3.0f / 256}},
      {"8-bit gray, default scale 1", 8, PNG_COLOR_TYPE_GRAY, false, {0, 1, 37, 255}, 0,
       {kInf, 1, 37, 255}},
      {"8-bit RGB, first channel, scale 4", 8, PNG_COLOR_TYPE_RGB, false,
       {6, 1, 1, 0, 7, 7, 255, 0, 0, 1, 200, 200}, 4, {1.5f, kInf, 63.75f, 0.25f}},
      {"8-bit gray + alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {9, 0, 0, 255, 8, 0, 7, 0}, 0,
       {9, kInf, 8, 7}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both spellings of the extension must lead to the PNG reader.
    for (const char* name : {"map.png", "map.PNG"}) {
      const std::string path = TempPath(name);
      WritePng(path, 2, 2, c.bit_depth, c.color_type, c.samples, c.interlaced);
      const FloatMap m = ReadMap(path, c.scale);
      EXPECT_EQ(m.w, 2);
      EXPECT_EQ(m.h, 2);
      // The depth reported is that of the file's samples, whatever the number of channels or the
      // interlacing.
      EXPECT_EQ(m.bits, c.bit_depth);
      EXPECT_EQ(FloatBits(m.values), FloatBits(c.want));
    }
  }
}

TEST(DisparityPng, RefusesWhatItCannotRead) {
  const std::string path = TempPath("refused.png");
  const std::string depth =
      path + ": a PNG disparity map must have 8 or 16 bits per sample and no palette";
  // Four-bit gray is a valid PNG, and so is the palette image that follows; both are refused for
  // their format with the same message, not for being damaged.
  WritePng(path, 2, 1, 4, PNG_COLOR_TYPE_GRAY, {1, 2});
  EXPECT_EQ(ErrorOf([&] { ReadMap(path, 0); }), depth);
  WritePng(path, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 2});
  EXPECT_EQ(ErrorOf([&] { ReadMap(path, 0); }), depth);
  // A file cut inside its image data: libpng's reason follows the file name.
  std::vector<unsigned> samples(64 * 64);
  // Scattered samples keep the compressed image data long, so that cutting the file in half falls
  // inside it. WritePng keeps the low 16 bits: k = 2 gives 81006, stored as 15470. As the factor
  // is odd, the 4096 samples all differ.
  for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<unsigned>(k * 40503u);
  WritePng(path, 64, 64, 16, PNG_COLOR_TYPE_GRAY, samples);
  Bytes cut = ReadBytes(path);
  cut.resize(cut.size() / 2);
  WriteBytes(path, cut);
  const std::string decode = "cannot decode PNG file " + path + ": ";
  const std::string error = ErrorOf([&] { ReadMap(path, 0); });
  // Only the part up to the file name can be fixed here, since the rest is libpng's own text. The
  // next check makes sure that some reason follows.
  EXPECT_EQ(error.substr(0, decode.size()), decode);
  EXPECT_GT(error.size(), decode.size());
  // PFM bytes under a .png name: the extension alone chooses the reader, so the PNG decoder gets
  // them and fails.
  WriteBytes(path, MakePfm("Pf\n1 1\n-1\n", {1}, true));
  EXPECT_EQ(ErrorOf([&] { ReadMap(path, 0); }).substr(0, decode.size()), decode);
}

TEST(DisparityMap, ExtensionChoosesTheReader) {
  const std::string pfm = TempPath("map.PFM");
  WriteBytes(pfm, MakePfm("Pf\n1 1\n-1\n", {-4}, true));
  // The scale of 10 must have no effect on a PFM: the sample -4 comes back as -4 and not as -0.4.
  // A negative disparity is a known value here.
  const FloatMap m = ReadMap(pfm, 10);
  EXPECT_EQ(FloatBits(m.values), FloatBits(std::vector<float>{-4}));
  EXPECT_EQ(m.bits, 32);
  // What counts is the end of the name, so map.pfm.txt is no PFM. These files are not written by
  // the test; the extension has to be refused before a missing file could be reported.
  for (const std::string name : {"map.tif", "map.pfm.txt", "map"}) {
    const std::string path = TempPath(name);
    EXPECT_EQ(ErrorOf([&] { ReadMap(path, 0); }),
              path + ": unsupported disparity map (supported: pfm, PFM, png, PNG)");
  }
}

// The table by brute force: every disparity of the range through normalize_image.
std::vector<float> LevelsByEnumeration(int min_d, int max_d) {
  std::map<int, std::pair<double, int>> runs;  // level: sum and count of its disparities
  // Visits every disparity, so this is fit only for narrow ranges. It would also overflow d if
  // max_d were the largest int.
  for (int d = min_d; d <= max_d; ++d) {
    int in = d, level = 0;
    // normalize_image scales the range to 0..255 and truncates. Over 0..60 the disparity 1 gives
    // 4.25 and so level 4, and 30 gives 127.5 and so level 127. Inside the range the level is a
    // valid index of the table.
    normalize_image(&in, &level, 1, min_d, max_d);
    runs[level].first += d;
    runs[level].second += 1;
  }
  // Levels that no disparity reaches keep infinity, meaning unknown.
  std::vector<float> table(256, kInf);
  for (const auto& [level, run] : runs) {
    // When several disparities share a level, the table holds their mean: over 0..256 both 0 and 1
    // give level 0, which becomes 0.5.
    table[level] = static_cast<float>(run.first / run.second);
  }
  return table;
}

// Checks matcher_level_disparities in two ways: all 256 entries against the enumeration, and a few
// against values worked out by hand. The second check does not lean on normalize_image, on which
// the enumeration rests.
TEST(MatcherLevels, InvertNormalizeImage) {
  struct Case {
    const char* name;
    int min_d, max_d;
    // Over 0..1000 a step of one disparity is 0.255 levels. Disparities 0 to 3 truncate to level
    // 0, mean 1.5; 4 to 7 truncate to level 1, mean 5.5; level 255 is reached by 1000 alone. Over
    // 0..60 the steps are 4.25 levels, which leaves gaps such as level 1 and level 254.
    std::vector<std::pair<int, float>> spots;  // level and its disparity, worked out by hand
  };
  // clang-format off
  const Case cases[] = {
      {"0..60", 0, 60, {{0, 0}, {1, kInf}, {4, 1}, {8, 2}, {127, 30}, {254, kInf}, {255, 60}}},
      {"-60..0 (image 2)", -60, 0, {{0, -60}, {4, -59}, {127, -30}, {255, 0}}},
      {"a single disparity", 5, 5, {{0, 5}, {1, kInf}, {255, kInf}}},
      {"256 disparities", -100, 155, {{0, -100}, {1, -99}, {254, 154}, {255, 155}}},
      {"257 disparities: 0 and 1 share level 0", 0, 256,
       {{0, 0.5f}, {1, 2}, {254, 255}, {255, 256}}},
      {"1001 disparities", 0, 1000, {{0, 1.5f}, {1, 5.5f}, {255, 1000}}},
      {"wide and negative", -1000, -1, {{0, -998.5f}, {255, -1}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table starts with a value that is neither a disparity of a case nor unknown, so an entry
    // the function failed to write would stand out.
    std::vector<float> table(256, -12345);
    matcher_level_disparities(c.min_d, c.max_d, table.data());
    EXPECT_EQ(FloatBits(table), FloatBits(LevelsByEnumeration(c.min_d, c.max_d)));
    for (const auto& [level, d] : c.spots) {
      EXPECT_EQ(FloatBits(table[level]), FloatBits(d)) << level;
    }
  }
  // Ranges far too wide to enumerate: the ends, and every level in use.
  std::vector<float> table(256);
  // The width of this range is 2147483646, just inside an int, and about eight million disparities
  // share each level. No level may be left unknown.
  matcher_level_disparities(-1073741823, 1073741823, table.data());
  // 1073741823 has no exact float; the literal rounds to 1073741824, and the table's entry must
  // round the same way.
  EXPECT_EQ(table[255], 1073741823.0f);
  for (float d : table) EXPECT_TRUE(std::isfinite(d));
}

// A round trip through real image files: disparities to levels, levels to a file, and the file
// back to disparities. Over a range of 60 neighbouring disparities lie 4.25 levels apart, so no
// two share a level and the values must return exactly.
TEST(MatcherLevels, ReadsTheMatchersMapFiles) {
  // Disparities of image 2, as the matcher writes them over [-60, 0].
  const std::vector<int> disp = {-60, -45, -30, -1, 0, -59, -10, -20};
  std::vector<int> levels(disp.size());
  // normalize_image takes a non-const input pointer, hence the cast. disp must come through
  // unchanged, because it is also the wanted result further down.
  normalize_image(const_cast<int*>(disp.data()), levels.data(), 8, -60, 0);
  // Both formats keep the levels exactly. That is needed here: a level changed by 1 would mostly
  // fall into a gap of the table and be read as unknown.
  for (const char* name : {"matcher.png", "matcher.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = TempPath(name);
    WriteGray(path, levels, 4, 2);
    const FloatMap m = ReadWith([&](int* w, int* h, float** p) {
      read_matcher_map_into_float_arr(path.c_str(), -60, 0, w, h, p);
    });
    EXPECT_EQ(m.w, 4);
    EXPECT_EQ(m.h, 2);
    EXPECT_EQ(m.values, std::vector<float>(disp.begin(), disp.end()));
  }
  // A level that no disparity of the range gives is unknown.
  const std::string path = TempPath("matcher_gap.png");
  // Over 10..11 the two disparities give the levels 0 and 255, so the levels 1 and 2 stand for
  // nothing.
  WriteGray(path, {0, 1, 2, 255}, 4, 1);
  const FloatMap m = ReadWith([&](int* w, int* h, float** p) {
    read_matcher_map_into_float_arr(path.c_str(), 10, 11, w, h, p);
  });
  EXPECT_EQ(FloatBits(m.values), FloatBits(std::vector<float>{10, kInf, kInf, 11}));
  // This file is not written: the matcher's maps are images, and the name has to be refused for
  // its extension before the file is opened.
  const std::string pfm = TempPath("matcher.pfm");
  EXPECT_EQ(ErrorOf([&] {
              ReadWith([&](int* w, int* h, float** p) {
                read_matcher_map_into_float_arr(pfm.c_str(), 0, 1, w, h, p);
              });
            }),
            pfm +
                ": unsupported image (supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, "
                "jpg, JPG)");
}

// A wanted NaN accepts any NaN, since its bits carry no meaning here. Other figures must agree bit
// for bit, so the wanted values are written as the same kind of expression the scorer evaluates,
// such as std::sqrt(38.5 / 4), and not as rounded decimals.
void ExpectSameFigure(double got, double want, const char* what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " " << got;
  } else {
    EXPECT_EQ(Bits(got), Bits(want)) << what << " " << got << " != " << want;
  }
}

// Compares all the figures of two results. Used both against figures worked out by hand and to
// show that two ways of scoring agree.
void ExpectSameScores(const disparity_scores& s, const disparity_scores& want) {
  EXPECT_EQ(s.scored_pixels, want.scored_pixels);
  for (int t = 0; t < kBadThresholdCount; ++t) {
    ExpectSameFigure(s.bad_percent[t], want.bad_percent[t], "bad");
  }
  ExpectSameFigure(s.mean_abs_error, want.mean_abs_error, "mean");
  ExpectSameFigure(s.rms_error, want.rms_error, "rms");
  ExpectSameFigure(s.without_estimate_percent, want.without_estimate_percent, "missing");
  ExpectSameFigure(s.d1_percent, want.d1_percent, "D1");
  for (int p = 0; p < kPercentileCount; ++p) {
    ExpectSameFigure(s.abs_error_percentile[p], want.abs_error_percentile[p], "percentile");
  }
}

// Five pixels of the first case have a known truth and are scored. A pixel without an estimate
// counts as bad at every threshold but stays out of the mean: 3 of 5 are bad at 0.5, and the mean
// is (0 + 0.5 + 1.5 + 6) / 4 = 2. The error of exactly 0.5 is not bad at 0.5.
TEST(Scores, HandComputedFigures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // est - truth: 0, 0.5, no estimate, unknown truth, -1.5, 6.
  const std::vector<float> est = {1, 2.5f, kInf, 4, 0, 10};
  const std::vector<float> gt = {1, 2, 3, kInf, 1.5f, 4};
  struct Case {
    const char* name;
    int w, h;
    std::vector<float> est, gt;
    std::vector<int> mask;  // empty: no mask
    // The values are in the order of the struct: scored pixels, bad percentages at 0.5, 1, 2 and
    // 4, mean, rms, percentage without estimate, D1, and the four percentiles. Percentages refer
    // to the scored pixels, while mean, rms and percentiles refer to those with an estimate.
    disparity_scores want;
  };
  // Percentiles by nearest rank: of 4 errors ranks 2, 4, 4, 4; of 3 errors 2, 3, 3, 3; of 2
  // errors 1, 2, 2, 2.
  // clang-format off
  const Case cases[] = {
      {"no mask", 3, 2, est, gt, {},
       {5, {60, 60, 40, 40}, 2.0, std::sqrt(38.5 / 4), 20, 40, {0.5, 6, 6, 6}}},
      {"mask leaves 0.5 and 1.5", 3, 2, est, gt, {1, 255, 0, 1, 7, 0},
       {3, {100.0 / 3, 100.0 / 3, 0, 0}, 2.0 / 3, std::sqrt(2.5 / 3), 0, 0, {0.5, 1.5, 1.5, 1.5}}},
      {"an error of exactly 4 is not bad at 4", 2, 1, {-3, -5}, {-3.25f, -1}, {},
       {2, {50, 50, 50, 0}, 2.125, std::sqrt(16.0625 / 2), 0, 50, {0.25, 4, 4, 4}}},
      {"no estimate anywhere", 2, 1, {kNaN, -kInf}, {0, 2}, {},
       {2, {100, 100, 100, 100}, nan, nan, 100, 100, {nan, nan, nan, nan}}},
      {"no scored pixel", 2, 1, {1, 2}, {1, kNaN}, {0, 1},
       {0, {nan, nan, nan, nan}, nan, nan, nan, nan, {nan, nan, nan, nan}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disparity_scores s;
    // An empty mask vector stands for no mask and is passed as a null pointer. With kMaskAll any
    // nonzero mask value keeps a pixel, which is why the mask 1 255 0 1 7 0 leaves out only the
    // third and the last.
    score_disparity_arr(c.w, c.h, c.est.data(), c.gt.data(),
                        c.mask.empty() ? nullptr : c.mask.data(), kMaskAll, &s);
    ExpectSameScores(s, c.want);
  }
}

// A pixel is bad for D1 if its error is above 3 and also above 5 % of |truth|, both strictly. For
// a truth of 100 the second bound is 5, so 105 passes and 105.5 does not. For a truth of 10 it is
// 0.5, and the bound of 3 decides.
TEST(Scores, D1NeedsBothBounds) {
  struct Case {
    const char* name;
    float est, gt;
    bool bad;
  };
  const Case cases[] = {
      {"error 5 is 5 % of 100: not above it", 105, 100, false},
      {"error 5.5 of 100", 105.5f, 100, true},
      {"error 4 is 5 % of 80", 76, 80, false},
      {"error 3 is not above 3", 13, 10, false},
      {"error 3.25 of 10", 13.25f, 10, true},
      {"error 9 under 5 % of 200", 209, 200, false},
      {"5 % of |truth| for a negative truth", -106, -100, true},
      {"truth 0", 3.5f, 0, true},
      {"no estimate", kInf, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disparity_scores s;
    // A map of one pixel, so the percentage can only be 0 or 100.
    score_disparity_arr(1, 1, &c.est, &c.gt, nullptr, kMaskAll, &s);
    EXPECT_EQ(s.d1_percent, c.bad ? 100.0 : 0.0);
  }
}

// The errors are mostly given in descending or mixed order, so a result taken without ordering
// them would be wrong.
TEST(Scores, PercentilesByNearestRank) {
  // The rank of p among n errors is ceil(p * n / 100).
  auto range = [](int from, int to, int step) {
    std::vector<float> v;
    // Includes both ends and stops at the value one step past the last one. The last value must be
    // reachable from the first in whole steps, or the loop would run past it.
    for (int k = from; k != to + step; k += step) v.push_back(static_cast<float>(k));
    return v;
  };
  struct Case {
    const char* name;
    std::vector<float> est;  // against a truth of 0: the error is |est|
    double want[kPercentileCount];
  };
  // For 6 errors the rank at 90 is ceil(5.4) = 6, the largest error. For 101 errors the ranks 51,
  // 91, 96 and 100 pick the values 50, 90, 95 and 99, because the errors start at 0.
  const Case cases[] = {
      {"one error", {-7}, {7, 7, 7, 7}},
      {"3 errors: ranks 2, 3, 3, 3", {2, 0, -1}, {1, 2, 2, 2}},
      {"6 errors: ranks 3, 6, 6, 6 (5.4 goes up)", {6, -5, 4, 3, 2, 1}, {3, 6, 6, 6}},
      {"10 errors: ranks 5, 9, 10, 10", {3, 10, 1, 8, 2, 9, 5, 4, 7, 6}, {5, 9, 10, 10}},
      {"20 errors: ranks 10, 18, 19, 20", range(20, 1, -1), {10, 18, 19, 20}},
      {"100 errors: ranks 50, 90, 95, 99", range(99, 0, -1), {49, 89, 94, 98}},
      {"101 errors: ranks 51, 91, 96, 100", range(0, 100, 1), {50, 90, 95, 99}},
      {"missing estimates are left out", {kInf, 0.25f, kNaN, -0.5f, 4}, {0.5, 4, 4, 4}},
      {"equal errors", {2, 2, -2, 2}, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> gt(c.est.size(), 0.0f);
    disparity_scores s;
    score_disparity_arr(static_cast<int>(c.est.size()), 1, c.est.data(), gt.data(), nullptr,
                        kMaskAll, &s);
    for (int p = 0; p < kPercentileCount; ++p) {
      // The bits are compared because a percentile by nearest rank is one of the errors itself;
      // nothing is interpolated, so there is no rounding to allow for.
      EXPECT_EQ(Bits(s.abs_error_percentile[p]), Bits(c.want[p])) << kPercentiles[p];
    }
  }
}

// Scores the same maps twice under one mask: kMaskNonOccluded keeps the values from 192 up,
// kMaskAll keeps all but 0. A mask with 255 as its sole nonzero value therefore gives the same
// region twice, and a 0/1 mask leaves the first one empty.
TEST(Scores, MaskRegions) {
  // Every truth known; the estimate misses by the pixel's index.
  struct Case {
    const char* name;
    std::vector<int> mask;
    long long nonocc, all;  // scored pixels
  };
  const Case cases[] = {
      {"Middlebury levels", {255, 128, 0, 255, 128, 0}, 2, 4},
      {"only 0 and 255: nonocc is all", {255, 0, 255, 255, 0, 0}, 3, 3},
      {"192..255 is non-occluded", {192, 191, 254, 1, 64, 200}, 3, 6},
      {"0/1 masks hold no non-occluded pixel", {1, 0, 1, 1, 0, 1}, 0, 4},
  };
  std::vector<float> est, gt;
  for (int k = 0; k < 6; ++k) {
    // The estimate is 10 + 2k and the truth 10 + k, so the error at pixel k is k. The mean error
    // then tells which pixels were scored, not just how many.
    est.push_back(static_cast<float>(10 + 2 * k));
    gt.push_back(static_cast<float>(10 + k));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disparity_scores nonocc, all;
    score_disparity_arr(6, 1, est.data(), gt.data(), c.mask.data(), kMaskNonOccluded, &nonocc);
    score_disparity_arr(6, 1, est.data(), gt.data(), c.mask.data(), kMaskAll, &all);
    EXPECT_EQ(nonocc.scored_pixels, c.nonocc);
    EXPECT_EQ(all.scored_pixels, c.all);
    // The mean error is the mean index of the pixels in the region.
    double index_sum = 0;
    // For the mask 255 128 0 255 128 0 the non-occluded pixels are 0 and 3, so the mean must be 3
    // / 2 = 1.5.
    for (int k = 0; k < 6; ++k) index_sum += c.mask[k] >= kMaskNonOccluded ? k : 0;
    // An empty region has no mean, and the figure must be NaN instead of 0.
    ExpectSameFigure(nonocc.mean_abs_error,
                     c.nonocc == 0 ? std::nan("") : index_sum / static_cast<double>(c.nonocc),
                     "nonocc mean");
  }
}

// The errors are 0, 3, missing, 0.5 in the first map and 10, 0, unknown in the second. That makes
// 6 scored pixels and 5 errors with the sum 13.5. The error of exactly 3 is bad at 2 but not for
// D1.
TEST(Scores, TalliesAddUp) {
  // Two maps scored together give the figures of one map holding both (exact sums here).
  const std::vector<float> est1 = {1, 5, kInf, 2}, gt1 = {1, 2, 4, 2.5f};
  const std::vector<float> est2 = {30, 9, 7}, gt2 = {20, 9, kInf};
  std::vector<float> est = est1, gt = gt1;
  est.insert(est.end(), est2.begin(), est2.end());
  gt.insert(gt.end(), gt2.begin(), gt2.end());
  // total starts out empty and collects both maps. The tallies are added before any figure is
  // worked out, because a percentile of the whole cannot be derived from the percentiles of the
  // parts.
  disparity_error_tally first, second, total;
  tally_disparity_errors(2, 2, est1.data(), gt1.data(), nullptr, kMaskAll, &first);
  tally_disparity_errors(3, 1, est2.data(), gt2.data(), nullptr, kMaskAll, &second);
  add_disparity_error_tally(&first, &total);
  add_disparity_error_tally(&second, &total);
  disparity_scores together, whole;
  disparity_scores_of_tally(&total, &together);
  // The two maps laid end to end as a single row of 7 pixels; the figures do not depend on the
  // shape.
  score_disparity_arr(7, 1, est.data(), gt.data(), nullptr, kMaskAll, &whole);
  ExpectSameScores(together, whole);
  // clang-format off
  const disparity_scores want = {6, {50, 50, 50, 100.0 / 3}, 13.5 / 5, std::sqrt(109.25 / 5),
                                 100.0 / 6, 100.0 / 3, {0.5, 10, 10, 10}};
  // clang-format on
  ExpectSameScores(whole, want);
}

// Green is an error of at most the threshold, red an error above it or no estimate, black a pixel
// that is not scored. With threshold 2 and no mask, the third pixel (error 2) turns green, and so
// does the sixth, which the mask had blacked out.
TEST(ErrorImage, ColorsEachKindOfPixel) {
  // Within 1, exactly 1 off, beyond, no estimate, unknown truth, masked out, NaN truth.
  const std::vector<float> est = {2, 3, 6, kInf, 1, 1, 1};
  const std::vector<float> gt = {2.5f, 2, 4, 1, kInf, 1, kNaN};
  const std::vector<int> mask = {1, 1, 1, 1, 1, 0, 1};
  const int green[3] = {0, 255, 0}, red[3] = {255, 0, 0}, black[3] = {0, 0, 0};
  struct Case {
    double threshold;
    const int* mask;
    std::vector<const int*> want;
  };
  const Case cases[] = {
      {1, mask.data(), {green, green, red, red, black, black, black}},
      {0, mask.data(), {red, red, red, red, black, black, black}},
      {2, nullptr, {green, green, green, red, black, green, black}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    // Filled with -1, which is no channel value, so that a pixel the function skips cannot pass
    // for black.
    std::vector<int> rgb(3 * 7, -1);
    draw_error_image(7, 1, est.data(), gt.data(), c.mask, c.threshold, rgb.data());
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(std::vector<int>(rgb.begin() + 3 * k, rgb.begin() + 3 * k + 3),
                std::vector<int>(c.want[k], c.want[k] + 3))
          << k;
    }
  }
}

using Rgb = std::vector<int>;

// Regroups the flat table, three values per entry, into colours that can be compared as a whole.
std::vector<Rgb> ColorTable() {
  int table[3 * 256];
  disparity_color_table(table);
  std::vector<Rgb> entries;
  for (int e = 0; e < 256; ++e)
    entries.push_back({table[3 * e], table[3 * e + 1], table[3 * e + 2]});
  return entries;
}

// Fixes the two end colours and otherwise checks properties of the table, so the colours in
// between may be retuned without touching this test as long as they stay smooth and apart from
// black.
TEST(DisparityColors, TableRunsFromCoolToWarm) {
  const std::vector<Rgb> table = ColorTable();
  EXPECT_EQ(table[0], (Rgb{45, 25, 85}));     // dark blue: far
  EXPECT_EQ(table[255], (Rgb{140, 20, 10}));  // dark red: near
  EXPECT_GT(table[0][2], table[0][0]);
  EXPECT_GT(table[255][0], table[255][2]);
  for (int e = 0; e < 256; ++e) {
    SCOPED_TRACE(e);
    // Unknown pixels are drawn black, so even the darkest entry must be brighter than that; entry
    // 0 has the sum 45 + 25 + 85 = 155.
    EXPECT_GT(table[e][0] + table[e][1] + table[e][2], 60);  // far from the black of unknown
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(table[e][c], 0);
      EXPECT_LE(table[e][c], 255);
      if (e > 0) {
        // A jump between neighbouring entries would show as an edge in the picture where the
        // disparity changes only slightly.
        EXPECT_LE(std::abs(table[e][c] - table[e - 1][c]), 12);  // no jumps
      }
    }
  }
}

// The magnitude of a value is limited to lo..hi, scaled to 0..255 and rounded to the nearest
// entry. Over 0..32 the value 0.5 gives 3.98 and so entry 4, and -8 gives 63.75 and so entry 64.
TEST(DisparityColors, DrawsTheMagnitude) {
  const std::vector<Rgb> table = ColorTable();
  const Rgb black = {0, 0, 0};
  // Unknown, the ends, their negatives, beyond the ends, and between (16 of 0..32 rounds
  // 127.5 up; 8 gives 63.75).
  const std::vector<float> map = {kInf, 0, 32, -32, 40, 16, kNaN, -8, -kInf, 0.5f};
  // The range 8..16 sends 0 and 0.5 to entry 0 and 32 to entry 255. In the range 32..32 there is
  // no width to divide by: values up to 32 get entry 0, and 40, which lies above, gets entry 255.
  struct Case {
    double lo, hi;
    std::vector<Rgb> want;
  };
  // clang-format off
  const Case cases[] = {
      {0, 32, {black, table[0], table[255], table[255], table[255], table[128], black, table[64],
               black, table[4]}},
      {8, 16, {black, table[0], table[255], table[255], table[255], table[255], black, table[0],
               black, table[0]}},
      {32, 32, {black, table[0], table[0], table[0], table[255], table[0], black, table[0], black,
                table[0]}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hi);
    // As for the error image, -1 shows up any pixel that was left unwritten.
    std::vector<int> rgb(3 * map.size(), -1);
    draw_disparity_image(static_cast<int>(map.size()), 1, map.data(), c.lo, c.hi, rgb.data());
    for (std::size_t k = 0; k < map.size(); ++k) {
      EXPECT_EQ(Rgb(rgb.begin() + 3 * k, rgb.begin() + 3 * k + 3), c.want[k]) << k;
    }
  }
}

// --- ravlin ---

program_result RunRavlin(const std::string& dir, const std::vector<std::string>& args) {
  // The single quotes keep an argument such as ' 1' with its leading space in one piece on the way
  // through the shell. An argument may not itself contain a single quote. The program runs in dir,
  // so its messages name the files as given here, without the folder.
  std::string arguments;
  for (const std::string& a : args) arguments += " '" + a + "'";
  return run_in(dir, RAVLIN_PATH, "", arguments);
}

// The program must print this text to the character: after the message of a command line error,
// and at the start of --help. A new option has to be added here too.
const std::string kUsage =
    "Usage: ravlin [--estimate-range MIN MAX] [--estimate-scale S] [--truth-scale S]\n"
    "              [--mask FILE] [--threshold T] [--error-image FILE] [--json] ESTIMATE TRUTH\n"
    "       ravlin --dataset DIR [--name NAME] [--estimate-scale S] [--truth-scale S] [--json]\n"
    "       ravlin --color OUT [--range MIN MAX] [--estimate-range MIN MAX] [--estimate-scale S]\n"
    "              MAP\n"
    "       ravlin --help | --version\n";

// A 3 x 2 estimate (PFM) and truth (16-bit PNG, scale 256) with the figures of the first
// case of Scores.HandComputedFigures.
std::string ScratchWithMaps() {
  // The PFM holds the bottom row first, so the estimate's top row is 1 2.5 inf and its bottom row
  // 4 0 10. The truth's samples divided by 256 give 1 2 3 in the top row and unknown, 1.5 and 4 in
  // the bottom row.
  const std::string dir = make_scratch_dir();
  WriteBytes(dir + "est.pfm", MakePfm("Pf\n3 2\n-1\n", {4, 0, 10, 1, 2.5f, kInf}, true));
  WritePng(dir + "truth.png", 3, 2, 16, PNG_COLOR_TYPE_GRAY, {256, 512, 768, 0, 384, 1024});
  return dir;
}

// The figures agree with the first hand-computed case: the rms is sqrt(38.5 / 4) = 3.102.
// Percentages are printed with two decimals, errors with three.
TEST(Ravlin, PrintsTheTable) {
  const std::string dir = ScratchWithMaps();
  const program_result r = RunRavlin(dir, {"est.pfm", "truth.png"});
  EXPECT_EQ(r.out,
            "scored pixels              5\n"
            "bad 0.5                60.00 %\n"
            "bad 1.0                60.00 %\n"
            "bad 2.0                40.00 %\n"
            "bad 4.0                40.00 %\n"
            "mean abs error         2.000\n"
            "rms error              3.102\n"
            "without estimate       20.00 %\n"
            "D1                     40.00 %\n"
            "A50                    0.500\n"
            "A90                    6.000\n"
            "A95                    6.000\n"
            "A99                    6.000\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Ravlin, PrintsJson) {
  const std::string dir = ScratchWithMaps();
  // 16-bit truth at scale 128 doubles every truth value.
  WritePng(dir + "truth2.png", 3, 2, 16, PNG_COLOR_TYPE_GRAY, {128, 256, 384, 0, 192, 512});
  // In the second run the samples are half as large and are divided by 128, so 192 gives 1.5 as
  // 384 does at 256. Both runs must print the same object. That run also shows that options may
  // stand between and after the file names.
  for (const auto& args :
       {std::vector<std::string>{"--json", "est.pfm", "truth.png"},
        std::vector<std::string>{"est.pfm", "--truth-scale", "128", "--json", "truth2.png"}}) {
    const program_result r = RunRavlin(dir, args);
    // Whole numbers are printed without decimals, while the rms carries enough digits to keep its
    // double value.
    EXPECT_EQ(r.out,
              "{\"scored_pixels\":5,\"bad_0.5\":60,\"bad_1\":60,\"bad_2\":40,\"bad_4\":40,"
              "\"mean_abs_error\":2,\"rms_error\":3.1024184114977142,\"without_estimate\":20,"
              "\"d1\":40,\"a50\":0.5,\"a90\":6,\"a95\":6,\"a99\":6}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // With a mask, the non-occluded pixels (255) and all (255 and 128), each as one object.
  WriteGray(dir + "mask.png", {255, 128, 255, 255, 255, 0}, 3, 2);
  // The mask keeps as non-occluded the errors 0 and 1.5 and a pixel without estimate, so the mean
  // is 0.75 and 2 of 3 are bad at 0.5. The value 128 adds the error 0.5 to the second object. The
  // pixel with unknown truth is scored in neither, despite its mask of 255.
  const program_result r = RunRavlin(dir, {"--json", "--mask", "mask.png", "est.pfm", "truth.png"});
  EXPECT_EQ(r.out,
            "{\"nonocc\":{\"scored_pixels\":3,\"bad_0.5\":66.66666666666667,"
            "\"bad_1\":66.66666666666667,\"bad_2\":33.333333333333336,"
            "\"bad_4\":33.333333333333336,\"mean_abs_error\":0.75,"
            "\"rms_error\":1.0606601717798212,\"without_estimate\":33.333333333333336,"
            "\"d1\":33.333333333333336,\"a50\":0,\"a90\":1.5,\"a95\":1.5,\"a99\":1.5},"
            "\"all\":{\"scored_pixels\":4,\"bad_0.5\":50,\"bad_1\":50,\"bad_2\":25,"
            "\"bad_4\":25,\"mean_abs_error\":0.6666666666666666,"
            "\"rms_error\":0.9128709291752769,\"without_estimate\":25,\"d1\":25,\"a50\":0.5,"
            "\"a90\":1.5,\"a95\":1.5,\"a99\":1.5}}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Runs the whole way of a matcher map: the levels in disp1.png become disparities again through
// --estimate-range, are scored in both regions and are drawn as an error image.
TEST(Ravlin, ScoresTheMatchersMapWithMaskAndErrorImage) {
  const std::string dir = make_scratch_dir();
  // Disparities over [0, 60] against their truth (big-endian PFM): errors 0, 2, 0, -, 1, -, 5, 0
  // where truth is unknown at pixel 3, the mask leaves out pixel 5 and marks pixel 6 occluded.
  const std::vector<int> disp = {10, 22, 30, 5, 41, 50, 55, 0};
  std::vector<int> levels(8);
  normalize_image(const_cast<int*>(disp.data()), levels.data(), 8, 0, 60);
  WriteGray(dir + "disp1.png", levels, 4, 2);
  // The last pixel has a truth of 0, which is a known value in a PFM, unlike in a PNG map. It is
  // scored with the error 0.
  WriteBytes(dir + "truth.pfm", MakePfm("Pf\n4 2\n1\n", {40, 50, 60, 0, 10, 20, 30, kInf}, false));
  WriteGray(dir + "mask.png", {255, 255, 255, 255, 255, 0, 128, 255}, 4, 2);
  const program_result r =
      RunRavlin(dir, {"--estimate-range", "0", "60", "--mask", "mask.png", "--error-image",
                      "errors.png", "disp1.png", "truth.pfm"});
  // Non-occluded are the errors 0, 2, 0, 1, 0 with the mean 0.6. The occluded pixel adds the error
  // 5, which raises the mean to 8 / 6 = 1.333. It is bad for D1 because 5 is above both 3 and 5 %
  // of 60.
  EXPECT_EQ(r.out,
            "                      nonocc         all\n"
            "scored pixels              5           6\n"
            "bad 0.5                40.00 %     50.00 %\n"
            "bad 1.0                20.00 %     33.33 %\n"
            "bad 2.0                 0.00 %     16.67 %\n"
            "bad 4.0                 0.00 %     16.67 %\n"
            "mean abs error         0.600       1.333\n"
            "rms error              1.000       2.236\n"
            "without estimate        0.00 %      0.00 %\n"
            "D1                      0.00 %     16.67 %\n"
            "A50                    0.000       0.000\n"
            "A90                    2.000       5.000\n"
            "A95                    2.000       5.000\n"
            "A99                    2.000       5.000\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  int* raw = nullptr;
  int w = 0, h = 0;
  std::string name = dir + "errors.png";
  ASSERT_EQ(load_rgb_image(name.data(), &raw, &w, &h), 0);
  c_array<int> rgb(raw);
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 2);
  const int green[3] = {0, 255, 0}, red[3] = {255, 0, 0}, black[3] = {0, 0, 0};
  std::vector<int> want;
  // No threshold was given, and the pixel with error 1 is green while the one with error 2 is red.
  // The occluded pixel 6 is drawn as well, in red: the picture leaves out only unknown truth and
  // mask value 0.
  for (const int* color : {green, red, green, black, green, black, red, green}) {
    want.insert(want.end(), color, color + 3);
  }
  EXPECT_EQ(std::vector<int>(raw, raw + 24), want);
}

// An empty score is a valid result: the program warns on stderr, prints the figures as n/a and
// still ends with status 0.
TEST(Ravlin, NoScoredPixelIsNotAFailure) {
  const std::string dir = make_scratch_dir();
  WriteGray(dir + "est.png", {1, 2}, 2, 1);
  WriteGray(dir + "truth.png", {0, 0}, 2, 1);  // 0 is unknown in a PNG map
  const std::string warning =
      "ravlin: no pixel is scored (the truth is unknown everywhere or the mask excludes every "
      "known pixel)\n";
  program_result r = RunRavlin(dir, {"est.png", "truth.png"});
  EXPECT_EQ(r.out,
            "scored pixels              0\n"
            "bad 0.5                  n/a\n"
            "bad 1.0                  n/a\n"
            "bad 2.0                  n/a\n"
            "bad 4.0                  n/a\n"
            "mean abs error           n/a\n"
            "rms error                n/a\n"
            "without estimate         n/a\n"
            "D1                       n/a\n"
            "A50                      n/a\n"
            "A90                      n/a\n"
            "A95                      n/a\n"
            "A99                      n/a\n");
  EXPECT_EQ(r.err, warning);
  EXPECT_EQ(r.status, 0);
  r = RunRavlin(dir, {"est.png", "truth.png", "--json"});
  // JSON has no NaN, so figures without a value are written as null. The keys all stay in place,
  // and the warning goes to stderr, where it does not disturb the JSON.
  EXPECT_EQ(r.out,
            "{\"scored_pixels\":0,\"bad_0.5\":null,\"bad_1\":null,\"bad_2\":null,\"bad_4\":null,"
            "\"mean_abs_error\":null,\"rms_error\":null,\"without_estimate\":null,\"d1\":null,"
            "\"a50\":null,\"a90\":null,\"a95\":null,\"a99\":null}\n");
  EXPECT_EQ(r.err, warning);
  EXPECT_EQ(r.status, 0);
}

// Help and version go to stdout with status 0, unlike the usage text after a mistake, which goes
// to stderr.
TEST(Ravlin, HelpAndVersion) {
  const std::string dir = make_scratch_dir();
  program_result r = RunRavlin(dir, {"--version"});
  EXPECT_EQ(r.out, std::string("ravlin ") + STEREO_VERSION + "\n");
  EXPECT_EQ(r.status, 0);
  r = RunRavlin(dir, {"--help"});
  // Only the start is compared, as the descriptions of the options follow the usage lines.
  EXPECT_EQ(r.out.substr(0, kUsage.size()), kUsage);
  for (const char* option :
       {"--estimate-range MIN MAX", "--estimate-scale S", "--truth-scale S", "--mask FILE",
        "--threshold T", "--error-image FILE", "--json", "--dataset DIR", "--name NAME",
        "--color OUT", "--range MIN MAX", "--help", "--version"}) {
    // Looks for each option at the start of a line indented by two spaces. A mention in the usage
    // lines above is not enough.
    EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
  EXPECT_NE(r.out.find("\nExample:\n  ravlin "), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Mistakes in the arguments end with status 2 and the usage text, while failures with files end
// with status 1 and the message alone. Scripts can tell the two apart by the status.
TEST(Ravlin, CommandLineErrorsShowTheUsage) {
  const std::string dir = ScratchWithMaps();
  // Several cases name files or folders that do not exist, such as more.png and d, so the
  // arguments have to be checked before anything is opened. 3000000000 is refused because it does
  // not fit an int, ' 1' because of its leading space, and a NaN as a range end because it is not
  // a number of at least 0.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "missing ESTIMATE and TRUTH"},
      {{"est.pfm"}, "missing TRUTH"},
      {{"est.pfm", "truth.png", "more.png"}, "unexpected argument 'more.png'"},
      {{"--jsn", "est.pfm", "truth.png"}, "unknown option '--jsn'"},
      {{"-j", "est.pfm", "truth.png"}, "unknown option '-j'"},
      {{"est.pfm", "truth.png", "--mask"}, "option '--mask' needs a value"},
      {{"est.pfm", "truth.png", "--estimate-range", "0"},
       "option '--estimate-range' needs two values"},
      {{"--estimate-range", "0", "6x", "est.pfm", "truth.png"},
       "--estimate-range needs integers, got '6x'"},
      {{"--estimate-range", "0", "3000000000", "est.pfm", "truth.png"},
       "--estimate-range needs integers, got '3000000000'"},
      {{"--truth-scale", "0", "est.pfm", "truth.png"},
       "--truth-scale needs a positive number, got '0'"},
      {{"--estimate-scale", "inf", "est.pfm", "truth.png"},
       "--estimate-scale needs a positive number, got 'inf'"},
      {{"--threshold", "-1", "est.pfm", "truth.png"},
       "--threshold needs a number of at least 0, got '-1'"},
      {{"--threshold", " 1", "est.pfm", "truth.png"},
       "--threshold needs a number of at least 0, got ' 1'"},
      {{"--name", "X", "est.pfm", "truth.png"}, "option '--name' applies only to --dataset"},
      {{"est.pfm", "--range", "0", "9", "truth.png"}, "option '--range' applies only to --color"},
      {{"--dataset"}, "option '--dataset' needs a value"},
      {{"--dataset", "d", "--mask", "m.png"}, "option '--mask' does not apply to --dataset"},
      {{"--dataset", "d", "est.pfm"},
       "unexpected argument 'est.pfm' (--dataset takes no ESTIMATE or TRUTH)"},
      {{"--color", "c.png"}, "missing MAP"},
      {{"--color", "c.png", "est.pfm", "truth.png"}, "unexpected argument 'truth.png'"},
      {{"--color", "c.png", "--json", "est.pfm"}, "option '--json' does not apply to --color"},
      {{"--color", "c.png", "--truth-scale", "2", "est.pfm"},
       "option '--truth-scale' does not apply to --color"},
      {{"--color", "c.png", "--dataset", "d"}, "--dataset and --color cannot be combined"},
      {{"--color", "c.png", "--range", "5", "5", "est.pfm"},
       "--range needs MIN below MAX, got 5 5"},
      {{"--color", "c.png", "--range", "-1", "5", "est.pfm"},
       "--range needs numbers of at least 0, got '-1'"},
      {{"--color", "c.png", "--range", "1", "nan", "est.pfm"},
       "--range needs numbers of at least 0, got 'nan'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const program_result r = RunRavlin(dir, c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ravlin: " + c.message + "\n" + kUsage);
    EXPECT_EQ(r.status, 2);
  }
  // "--" ends the options: a file may start with a dash.
  WriteBytes(dir + "-est.pfm", ReadBytes(dir + "est.pfm"));
  const program_result r = RunRavlin(dir, {"--json", "--", "-est.pfm", "truth.png"});
  EXPECT_EQ(r.status, 0);
  // Five scored pixels show that the renamed copy was read and scored like est.pfm.
  EXPECT_EQ(r.out.substr(0, 20), "{\"scored_pixels\":5,\"");
}

// The arguments are well formed here, but the files or the values do not fit together. No usage
// text follows the message, and nothing may appear on stdout, not even part of a table.
TEST(Ravlin, FailuresEndWithStatusOne) {
  const std::string dir = ScratchWithMaps();
  WritePng(dir + "wide.png", 4, 2, 8, PNG_COLOR_TYPE_GRAY, {1, 2, 3, 4, 5, 6, 7, 8});
  WriteGray(dir + "level.tif", {0, 1, 2, 3, 4, 5}, 3, 2);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The range -2000000000..2000000000 has two valid ints as ends, but its width of 4000000000 is
  // beyond the largest int. The cases with no/such/dir fail only at writing, and even then no
  // scores may have been printed.
  const Case cases[] = {
      {{"none.pfm", "truth.png"}, "cannot open input file none.pfm: No such file or directory"},
      {{"est.pfm", "none.png"}, "cannot open input file none.png: No such file or directory"},
      {{"est.pfm", "wide.png"},
       "the estimate (est.pfm) is 3 x 2 but the truth (wide.png) is 4 x 2; both must have the "
       "same size"},
      {{"--mask", "wide.png", "est.pfm", "truth.png"},
       "the mask (wide.png) is 4 x 2 but the maps are 3 x 2; all must have the same size"},
      {{"--mask", "mask.bmp", "est.pfm", "truth.png"},
       "mask.bmp: unsupported mask (supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, "
       "JPG)"},
      {{"--estimate-range", "5", "3", "level.tif", "truth.png"},
       "bad estimate range 5 3: MIN must not exceed MAX"},
      {{"--estimate-range", "-2000000000", "2000000000", "level.tif", "truth.png"},
       "estimate range -2000000000 2000000000 is too wide: MAX - MIN must be at most "
       "2147483647"},
      {{"level.tif", "truth.png"},
       "level.tif: TIFF and JPEG estimates are read as tolvane's 8-bit maps; give "
       "--estimate-range MIN MAX"},
      {{"est.pfm", "level.tif"},
       "level.tif: unsupported disparity map (supported: pfm, PFM, png, PNG)"},
      {{"--error-image", "errors.bmp", "est.pfm", "truth.png"},
       "errors.bmp: unsupported error image (supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, "
       "JPEG, jpg, JPG)"},
      {{"--error-image", "no/such/dir/errors.png", "est.pfm", "truth.png"},
       "cannot create output file no/such/dir/errors.png: No such file or directory"},
      {{"--color", "c.bmp", "est.pfm"},
       "c.bmp: unsupported picture (supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, "
       "JPG)"},
      {{"--color", "c.png", "level.tif"},
       "level.tif: TIFF and JPEG estimates are read as tolvane's 8-bit maps; give "
       "--estimate-range MIN MAX"},
      {{"--color", "c.png", "--estimate-range", "3", "2", "level.tif"},
       "bad estimate range 3 2: MIN must not exceed MAX"},
      {{"--color", "no/such/dir/c.png", "est.pfm"},
       "cannot create output file no/such/dir/c.png: No such file or directory"},
      {{"--color", "c.png", "none.pfm"},
       "cannot open input file none.pfm: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const program_result r = RunRavlin(dir, c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ravlin: " + c.message + "\n");
    EXPECT_EQ(r.status, 1);
  }
  // The matcher's range with a map from the other side is read fine.
  const program_result r =
      RunRavlin(dir, {"--estimate-range", "-5", "0", "--json", "level.tif", "truth.png"});
  // Over -5..0 the six disparities lie 51 levels apart, so only level 0 of this file stands for
  // one, namely -5. The levels 1 to 5 become missing estimates, which lower the score but are no
  // failure.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// A little-endian PFM of the values given top row first.
void WritePfm(const std::string& path, int w, int h, const std::vector<float>& values) {
  std::vector<float> stored;
  // Starts at the bottom row, as the file format wants. For 2 x 2 values 10 20 30 inf the stored
  // order is 30 inf 10 20.
  for (int y = h - 1; y >= 0; --y) {
    stored.insert(stored.end(), values.begin() + Count(y, w), values.begin() + Count(y + 1, w));
  }
  WriteBytes(
      path, MakePfm("Pf\n" + std::to_string(w) + " " + std::to_string(h) + "\n-1\n", stored, true));
}

// A 16-bit KITTI map: disparity x 256, 0 for unknown.
void WriteKitti(const std::string& path, int w, int h, const std::vector<float>& values) {
  std::vector<unsigned> samples;
  // 10.5 is stored as 2688. Finite values must lie from 0 to below 256 to fit 16 bits, and 0
  // itself would be read back as unknown.
  for (float v : values) samples.push_back(std::isfinite(v) ? static_cast<unsigned>(v * 256) : 0);
  WritePng(path, w, h, 16, PNG_COLOR_TYPE_GRAY, samples);
}

// Scenes A and B with estimates disp0X.pfm, scene C without; a folder without truth is no scene.
//   A (2 x 2): truth 10 20 / 30 -, mask 255 128 / 255 0, estimate 10.5 25 / - 1:
//     nonocc errors 0.5 and none, all also 5.
//   B (2 x 1): truth 100 50, mask 255 255, estimate 106 50: errors 6 (bad for D1) and 0.
std::string MiddleburyFolder() {
  // Scene C has its truth and mask but no estimate and must be reported as missing. The folder
  // notes holds just an estimate and must not be counted as a pair at all.
  const std::string dir = make_scratch_dir();
  for (const char* scene : {"data/A", "data/B", "data/C", "data/notes"}) {
    std::filesystem::create_directories(dir + scene);
  }
  WritePfm(dir + "data/A/disp0GT.pfm", 2, 2, {10, 20, 30, kInf});
  WriteGray(dir + "data/A/mask0nocc.png", {255, 128, 255, 0}, 2, 2);
  WritePfm(dir + "data/A/disp0X.pfm", 2, 2, {10.5f, 25, kInf, 1});
  WritePfm(dir + "data/B/disp0GT.pfm", 2, 1, {100, 50});
  WriteGray(dir + "data/B/mask0nocc.png", {255, 255}, 2, 1);
  WritePfm(dir + "data/B/disp0X.pfm", 2, 1, {106, 50});
  WritePfm(dir + "data/C/disp0GT.pfm", 1, 1, {1});
  WriteGray(dir + "data/C/mask0nocc.png", {255}, 1, 1);
  WritePfm(dir + "data/notes/disp0X.pfm", 1, 1, {1});
  return dir;
}

// The two summary lines differ in how they combine the pairs. Pixel-weighted pools the errors 0.5,
// 6 and 0 to a mean of 6.5 / 3 = 2.167. The pair average takes the mean of the pairs' own figures,
// (0.5 + 3) / 2 = 1.75. The missing pair enters neither.
TEST(RavlinDataset, ScoresAMiddleburyFolder) {
  const std::string dir = MiddleburyFolder();
  program_result r = RunRavlin(dir, {"--dataset", "data", "--name", "X"});
  EXPECT_EQ(r.out,
            "Middlebury layout: 3 pairs, 2 scored, 1 missing\n"
            "\n"
            "nonocc            pixels  bad0.5    bad1    bad2    bad4     mae     rms   noest"
            "      D1     A50     A90     A95     A99\n"
            "A                      2   50.00   50.00   50.00   50.00   0.500   0.500   50.00"
            "   50.00   0.500   0.500   0.500   0.500\n"
            "B                      2   50.00   50.00   50.00   50.00   3.000   4.243    0.00"
            "   50.00   0.000   6.000   6.000   6.000\n"
            "C                missing\n"
            "pixel-weighted         4   50.00   50.00   50.00   50.00   2.167   3.476   25.00"
            "   50.00   0.500   6.000   6.000   6.000\n"
            "pair average           2   50.00   50.00   50.00   50.00   1.750   2.371   25.00"
            "   50.00   0.250   3.250   3.250   3.250\n"
            "\n"
            "all               pixels  bad0.5    bad1    bad2    bad4     mae     rms   noest"
            "      D1     A50     A90     A95     A99\n"
            "A                      3   66.67   66.67   66.67   66.67   2.750   3.553   33.33"
            "   66.67   0.500   5.000   5.000   5.000\n"
            "B                      2   50.00   50.00   50.00   50.00   3.000   4.243    0.00"
            "   50.00   0.000   6.000   6.000   6.000\n"
            "C                missing\n"
            "pixel-weighted         5   60.00   60.00   60.00   60.00   2.875   3.913   20.00"
            "   60.00   0.500   6.000   6.000   6.000\n"
            "pair average         2.5   58.33   58.33   58.33   58.33   2.875   3.898   16.67"
            "   58.33   0.250   5.500   5.500   5.500\n");
  // A missing estimate does not stop the run: the other pairs are scored and printed, but the
  // status of 1 tells that the result is incomplete.
  EXPECT_EQ(r.err, "ravlin: pair C has no estimate (data/C/disp0X.pfm)\n");
  EXPECT_EQ(r.status, 1);

  // Once every pair has its estimate (here disp0.pfm: no --name), the run succeeds.
  for (const char* scene : {"A", "B", "C"}) {
    // The truth itself serves as the estimate, so every error must be 0.
    std::filesystem::copy_file(dir + "data/" + scene + "/disp0GT.pfm",
                               dir + "data/" + scene + "/disp0.pfm");
  }
  // The folder is given with a trailing slash this time, which must make no difference to how it
  // is read.
  r = RunRavlin(dir, {"--json", "--dataset", "data/"});
  const std::string perfect =
      "\"bad_0.5\":0,\"bad_1\":0,\"bad_2\":0,\"bad_4\":0,\"mean_abs_error\":0,"
      "\"rms_error\":0,\"without_estimate\":0,\"d1\":0,\"a50\":0,\"a90\":0,\"a95\":0,"
      "\"a99\":0}";
  // Builds the two regions of one pair or summary without the braces around them, since a pair has
  // its name in front. The text in perfect already closes the object of its region.
  auto both = [&](const std::string& nonocc, const std::string& all) {
    return "\"nonocc\":{\"scored_pixels\":" + nonocc + "," + perfect +
           ",\"all\":{\"scored_pixels\":" + all + "," + perfect;
  };
  // The non-occluded pixel counts are 2, 2 and 1. Pooled they give 5, averaged over the pairs 5 /
  // 3, so even the count is a fraction in the pair average.
  EXPECT_EQ(r.out, "{\"layout\":\"middlebury\",\"pairs\":[{\"name\":\"A\"," + both("2", "3") +
                       "},{\"name\":\"B\"," + both("2", "2") + "},{\"name\":\"C\"," +
                       both("1", "1") + "}],\"pixel_weighted\":{" + both("5", "6") +
                       "},\"pair_average\":{" + both("1.6666666666666667", "2") + "}}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Pairs 000000_10 and 000002_10 with estimates, 000001_10 without (16-bit maps, x 256):
//   000000_10 (3 x 1): noc truth 10 - 20, occ truth 10 12 20, estimate 10.5 12 27.
//   000002_10 (2 x 1): noc and occ truth 100 50, estimate - 50.
std::string KittiFolder() {
  // The two truth folders stand for the two regions in place of a mask: the noc truth gives the
  // non-occluded figures and the occ truth those of all pixels.
  const std::string dir = make_scratch_dir();
  for (const char* sub : {"disp_noc_0", "disp_occ_0", "disp_0"}) {
    std::filesystem::create_directories(dir + "kitti/" + sub);
  }
  const std::string k = dir + "kitti/";
  // Pair 000002_10 is written before 000000_10, yet the output has to list the pairs by name.
  WriteKitti(k + "disp_noc_0/000002_10.png", 2, 1, {100, 50});
  WriteKitti(k + "disp_occ_0/000002_10.png", 2, 1, {100, 50});
  WriteKitti(k + "disp_0/000002_10.png", 2, 1, {kInf, 50});
  WriteKitti(k + "disp_noc_0/000000_10.png", 3, 1, {10, kInf, 20});
  WriteKitti(k + "disp_occ_0/000000_10.png", 3, 1, {10, 12, 20});
  WriteKitti(k + "disp_0/000000_10.png", 3, 1, {10.5f, 12, 27});
  WriteKitti(k + "disp_noc_0/000001_10.png", 1, 1, {5});
  WriteKitti(k + "disp_occ_0/000001_10.png", 1, 1, {5});
  WriteBytes(k + "disp_noc_0/README.txt", {'x'});  // not a map
  return dir;
}

// In 000000_10 the errors are 0.5 and 7 against the noc truth, mean 3.75. The occ truth adds a
// pixel with error 0, which brings the mean to 2.5. In 000002_10 one pixel has no estimate, so its
// mean error is 0 while half of its pixels are bad.
TEST(RavlinDataset, ScoresAKittiFolder) {
  const std::string dir = KittiFolder();
  program_result r = RunRavlin(dir, {"--dataset", "kitti"});
  EXPECT_EQ(r.out,
            "KITTI layout: 3 pairs, 2 scored, 1 missing\n"
            "\n"
            "nonocc            pixels  bad0.5    bad1    bad2    bad4     mae     rms   noest"
            "      D1     A50     A90     A95     A99\n"
            "000000_10              2   50.00   50.00   50.00   50.00   3.750   4.962    0.00"
            "   50.00   0.500   7.000   7.000   7.000\n"
            "000001_10        missing\n"
            "000002_10              2   50.00   50.00   50.00   50.00   0.000   0.000   50.00"
            "   50.00   0.000   0.000   0.000   0.000\n"
            "pixel-weighted         4   50.00   50.00   50.00   50.00   2.500   4.052   25.00"
            "   50.00   0.500   7.000   7.000   7.000\n"
            "pair average           2   50.00   50.00   50.00   50.00   1.875   2.481   25.00"
            "   50.00   0.250   3.500   3.500   3.500\n"
            "\n"
            "all               pixels  bad0.5    bad1    bad2    bad4     mae     rms   noest"
            "      D1     A50     A90     A95     A99\n"
            "000000_10              3   33.33   33.33   33.33   33.33   2.500   4.052    0.00"
            "   33.33   0.500   7.000   7.000   7.000\n"
            "000001_10        missing\n"
            "000002_10              2   50.00   50.00   50.00   50.00   0.000   0.000   50.00"
            "   50.00   0.000   0.000   0.000   0.000\n"
            "pixel-weighted         5   40.00   40.00   40.00   40.00   1.875   3.509   20.00"
            "   40.00   0.000   7.000   7.000   7.000\n"
            "pair average         2.5   41.67   41.67   41.67   41.67   1.250   2.026   25.00"
            "   41.67   0.250   3.500   3.500   3.500\n");
  EXPECT_EQ(r.err, "ravlin: pair 000001_10 has no estimate (kitti/disp_0/000001_10.png)\n");
  EXPECT_EQ(r.status, 1);
  // In JSON, the missing pair names its estimate.
  r = RunRavlin(dir, {"--dataset", "kitti", "--json"});
  // The commas on both sides show that the missing pair keeps its place in the list, between the
  // two scored ones, instead of being dropped or moved to the end.
  EXPECT_NE(r.out.find(",{\"name\":\"000001_10\",\"missing\":\"kitti/disp_0/000001_10.png\"},"),
            std::string::npos)
      << r.out;
  const std::string start = "{\"layout\":\"kitti\",\"pairs\":[{\"name\":\"000000_10\",";
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  EXPECT_EQ(r.status, 1);
  // A pair whose occ truth is missing is a failure, not a missing estimate.
  std::filesystem::remove(dir + "kitti/disp_occ_0/000000_10.png");
  r = RunRavlin(dir, {"--dataset", "kitti"});
  // The other pairs could still be scored, but without a truth the run stops, and nothing is
  // printed to stdout.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ravlin: cannot open input file kitti/disp_occ_0/000000_10.png: No such file or "
            "directory\n");
  EXPECT_EQ(r.status, 1);
}

// The folder data/A is a scene and not a folder of scenes, so it is refused when given itself. A
// folder that fits both layouts is refused as well, because either choice would silently leave out
// the other half.
TEST(RavlinDataset, RefusesWhatIsNoDataset) {
  const std::string dir = MiddleburyFolder();
  std::filesystem::create_directories(dir + "both/S");
  std::filesystem::create_directories(dir + "both/disp_noc_0");
  WritePfm(dir + "both/S/disp0GT.pfm", 1, 1, {1});
  std::filesystem::create_directories(dir + "empty_kitti/disp_noc_0");
  WriteGray(dir + "small.png", {255}, 1, 1);
  // Scene B gets a mask of 1 x 1 for its 2 x 1 maps. Scene A is fine, but the failure in B must
  // keep A's figures from being printed too.
  std::filesystem::copy_file(dir + "small.png", dir + "data/B/mask0nocc.png",
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int status;
  };
  const Case cases[] = {
      {{"--dataset", "none"}, "cannot read folder none: No such file or directory", 1},
      {{"--dataset", "data/A"},
       "data/A: not a dataset folder (neither NAME/disp0GT.pfm of the Middlebury layout nor "
       "disp_noc_0/ of the KITTI layout is in it)",
       1},
      {{"--dataset", "both"},
       "both: the folder holds both a Middlebury layout (S/disp0GT.pfm) and a KITTI layout "
       "(disp_noc_0/); score one at a time",
       1},
      {{"--dataset", "empty_kitti"},
       "empty_kitti/disp_noc_0: no .png ground truth in the KITTI folder",
       1},
      {{"--dataset", "data", "--name", "X"},
       "the mask (data/B/mask0nocc.png) is 1 x 1 but the maps are 2 x 1; all must have the "
       "same size",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const program_result r = RunRavlin(dir, c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ravlin: " + c.message + "\n");
    EXPECT_EQ(r.status, c.status);
  }
  // Whether --name applies is known only once the folder's layout has been found out. It is still
  // a mistake in the arguments, so it ends with status 2 and the usage text.
  const std::string kitti = KittiFolder();
  const program_result r = RunRavlin(kitti, {"--dataset", "kitti", "--name", "X"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ravlin: option '--name' is for Middlebury folders; kitti has the KITTI layout "
            "(estimates in disp_0/)\n" +
                kUsage);
  EXPECT_EQ(r.status, 2);
}

// The colours of an RGB image file.
std::vector<Rgb> ReadColors(const std::string& path) {
  // load_rgb_image allocates the array and returns 0 on success. The array gets its owner as soon
  // as the call is back, and the colours are copied out of it.
  int* raw = nullptr;
  int w = 0, h = 0;
  std::string name = path;
  EXPECT_EQ(load_rgb_image(name.data(), &raw, &w, &h), 0);
  c_array<int> rgb(raw);
  std::vector<Rgb> colors;
  for (std::size_t k = 0; k < Count(w, h); ++k) {
    colors.push_back({raw[3 * k], raw[3 * k + 1], raw[3 * k + 2]});
  }
  return colors;
}

// Without --range the colours span the smallest to the largest known magnitude of the map, here 4
// to 36. The value 20 then falls at 127.5 and takes entry 128.
TEST(RavlinColor, DrawsMapsInColor) {
  const std::string dir = make_scratch_dir();
  const std::vector<Rgb> t = ColorTable();
  const Rgb black = {0, 0, 0};
  WritePfm(dir + "map.pfm", 4, 1, {kInf, 4, 36, 20});
  WriteKitti(dir + "map16.png", 4, 1, {kInf, 4, 36, 20});
  WritePfm(dir + "unknown.pfm", 2, 1, {kInf, kNaN});
  // tolvane's maps of both images over 4..36: levels 0, 255 and 127 (for 20).
  const std::vector<int> disp1 = {4, 36, 20, 4}, disp2 = {-4, -36, -20, -4};
  std::vector<int> levels1(4), levels2(4);
  // 4, 36 and 20 become the levels 0, 255 and 127 for image 1. For image 2 the range runs from -36
  // to -4, so -4 becomes 255 and -36 becomes 0. The pictures must still be equal, because the
  // magnitude decides the colour.
  normalize_image(const_cast<int*>(disp1.data()), levels1.data(), 4, 4, 36);
  normalize_image(const_cast<int*>(disp2.data()), levels2.data(), 4, -36, -4);
  WriteGray(dir + "disp1.png", levels1, 4, 1);
  WriteGray(dir + "disp2.png", levels2, 4, 1);
  // With --range 0 20 the value 4 gives entry 51, while 36 is limited to 20 and gives 255. With 10
  // 100 the value 36 gives 26 / 90 * 255 = 73.7 and so entry 74, and 20 gives 28.3 and so entry
  // 28.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<Rgb> want;
    std::string err;
  };
  // clang-format off
  const Case cases[] = {
      {{"--color", "c.png", "map.pfm"}, "colour range: 4 to 36\n",
       {black, t[0], t[255], t[128]}, ""},
      {{"map16.png", "--color", "c.png"}, "colour range: 4 to 36\n",
       {black, t[0], t[255], t[128]}, ""},
      {{"--color", "c.tif", "--range", "0", "20", "map.pfm"}, "colour range: 0 to 20\n",
       {black, t[51], t[255], t[255]}, ""},
      {{"--color", "c.png", "--range", "10", "100", "map.pfm"}, "colour range: 10 to 100\n",
       {black, t[0], t[74], t[28]}, ""},
      {{"--color", "c.png", "--estimate-range", "4", "36", "disp1.png"},
       "colour range: 4 to 36\n", {t[0], t[255], t[128], t[0]}, ""},
      {{"--color", "c.png", "--estimate-range", "-36", "-4", "disp2.png"},
       "colour range: 4 to 36\n", {t[0], t[255], t[128], t[0]}, ""},
      {{"--color", "c.png", "unknown.pfm"}, "colour range: n/a\n", {black, black},
       "ravlin: unknown.pfm has no known pixel: the picture is black\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const program_result r = RunRavlin(dir, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    // The picture's name is the argument after --color, wherever that stands. Each case must
    // contain the option, or the index would run past the end of the arguments.
    const std::string picture =
        c.args[std::find(c.args.begin(), c.args.end(), "--color") - c.args.begin() + 1];
    // The colours are compared exactly, so the pictures must be in a format without loss, such as
    // the PNG and TIFF used here.
    EXPECT_EQ(ReadColors(dir + picture), c.want);
  }
}

// The warning needs three things at once: an estimate of 8 bits, a largest value above 200, and
// one above twice the largest truth. Scoring goes on as usual, since such a map may be meant as it
// is.
TEST(Ravlin, WarnsOfAStretchedEightBitMap) {
  const std::string dir = make_scratch_dir();
  const std::string warning =
      "ravlin: warning: the estimate (est.png) is an 8-bit map whose values reach 255 but the "
      "truth's reach only 32; if it is tolvane's map, stretched over its disparity range, give "
      "--estimate-range MIN MAX\n";
  WriteGray(dir + "truth32.png", {32, 16, 8, 1}, 4, 1);
  WriteGray(dir + "truth127.png", {127, 16, 8, 1}, 4, 1);
  WriteGray(dir + "truth128.png", {128, 16, 8, 1}, 4, 1);
  // Against a truth reaching 32 the value 255 is above both bounds. The map est200.png passes
  // twice 32 as well and is held back by the bound of 200 alone; est16.png reaches 255.996 and is
  // held back by its depth alone.
  WriteGray(dir + "est.png", {255, 128, 64, 8}, 4, 1);
  WriteGray(dir + "est200.png", {200, 100, 50, 5}, 4, 1);
  WritePng(dir + "est16.png", 4, 1, 16, PNG_COLOR_TYPE_GRAY, {65535, 32768, 16384, 256});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool warns;
  };
  const Case cases[] = {
      {"stretched map read as disparities", {"est.png", "truth32.png"}, true},
      {"also in JSON", {"--json", "est.png", "truth32.png"}, true},
      {"read as tolvane's map", {"--estimate-range", "0", "32", "est.png", "truth32.png"}, false},
      {"255 is not above twice 128", {"est.png", "truth128.png"}, false},
      {"200 is not above 200", {"est200.png", "truth32.png"}, false},
      {"a 16-bit estimate", {"est16.png", "truth32.png"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const program_result r = RunRavlin(dir, c.args);
    // The warning must be all that stands on stderr, also when the scores go to stdout as JSON.
    EXPECT_EQ(r.err, c.warns ? warning : "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out, "");
  }
  // Just inside the limit: twice 127 is 254, which 255 exceeds, whereas twice 128 is 256. It
  // stands apart from the table because its message names 127 instead of 32.
  const program_result r = RunRavlin(dir, {"est.png", "truth127.png"});
  EXPECT_EQ(r.err,
            "ravlin: warning: the estimate (est.png) is an 8-bit map whose values reach 255 but "
            "the truth's reach only 127; if it is tolvane's map, stretched over its disparity "
            "range, give --estimate-range MIN MAX\n");
}

}  // namespace
