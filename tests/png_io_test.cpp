// Tests of the PNG readers and writers, with fixtures written by our writers or built chunk by
// chunk here (zlib's deflate and CRC).
#include "png/png_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/io_test_util.h"
#include "util/image_error.h"

namespace {

// Builds PNG fixtures, reads them back and compares every sample, and checks that failing reads
// and writes give a message naming the file. Fixtures come from MakePng, which assembles a file
// chunk by chunk, from the project's own writers, or from libpng. Successful reads go mostly
// through ReadAll, which runs three readers over one file and returns what they delivered. One
// test compares encoded files byte for byte, so it reacts to a changed filter or compression
// choice even where the pixels stay right. Scratch names are fixed, so files of an earlier run may
// still be there; the tests that expect a file to be absent remove it first.
std::string TempPath(const std::string& name) { return testing::TempDir() + "png_io_" + name; }

// PNG stores its integers most significant byte first, so the shifts run 24, 16, 8, 0: 0x01020304
// is appended as 01 02 03 04. The shift has to be signed, because the loop ends when it drops to
// -8.
void AppendU32(Bytes* b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<unsigned char>(v >> shift));
}

// A chunk is length, type, data and CRC. The length counts the data alone, while the CRC covers
// type and data, which is why those two are first joined in body. An IHDR with 13 data bytes thus
// takes 4 + 4 + 13 + 4 = 25 bytes.
void AppendChunk(Bytes* png, const char* type, const Bytes& data) {
  AppendU32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png->insert(png->end(), body.begin(), body.end());
  AppendU32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG file: signature, IHDR, PLTE and tRNS when given, one IDAT of the rows (packed samples,
// filter type 0), IEND.
Bytes MakePng(std::uint32_t w, std::uint32_t h, int bit_depth, int color_type,
              const std::vector<Bytes>& rows, const Bytes& plte = {}, const Bytes& trns = {}) {
  // The fixed eight-byte signature. ChunkTypes starts reading behind it, and the header offsets
  // used in the tests (24, 25, 28, 29) include it.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  AppendU32(&ihdr, w);
  AppendU32(&ihdr, h);
  // The three closing zeros are the compression method, the filter method and the interlace method
  // (none). They bring IHDR to its required 13 bytes.
  ihdr.insert(ihdr.end(), {static_cast<unsigned char>(bit_depth),
                           static_cast<unsigned char>(color_type), 0, 0, 0});
  AppendChunk(&png, "IHDR", ihdr);
  // The order matters: PNG wants the palette before tRNS, and both before the first IDAT.
  if (!plte.empty()) AppendChunk(&png, "PLTE", plte);
  if (!trns.empty()) AppendChunk(&png, "tRNS", trns);
  Bytes raw;
  for (const Bytes& row : rows) {
    // Each row starts with its filter type; 0 means the bytes follow unchanged. Row lengths are
    // not compared with w, h or the bit depth, so a caller can also build a file whose header
    // promises more than its data holds.
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // compressBound gives the largest size the compressed data can reach. compress then overwrites
  // size with the length it really used, and idat has to be cut to that before it becomes a chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes idat(size);
  compress(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  idat.resize(size);
  AppendChunk(&png, "IDAT", idat);
  AppendChunk(&png, "IEND", {});
  return png;
}

// The chunk types of a PNG file in order.
std::vector<std::string> ChunkTypes(const Bytes& png) {
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    // The first byte is widened before its shift, because a value of 0x80 or more shifted left by
    // 24 does not fit an int.
    const std::size_t len =
        (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                       png.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    // The 12 bytes besides the data are length, type and CRC, 4 each. From IHDR at offset 8 with
    // 13 data bytes, the next chunk is found at 8 + 12 + 13 = 33.
    at += 12 + len;
  }
  return types;
}

// The sizes start at -7, which no image can have, so a reader that fails to set them is noticed.
// rgb holds three interleaved samples per pixel, alpha and gray one each.
struct ReadResult {
  int w = -7, h = -7;
  std::vector<int> rgb, alpha, gray;
};

// Reads path with all three readers; the sizes must agree.
ReadResult ReadAll(const std::string& path) {
  // A non-const copy, since data() yields a writable char pointer only on a non-const string.
  std::string name = path;
  ReadResult r;
  int* rgb = nullptr;
  int* alpha = nullptr;
  read_png_into_rgba_image_arr(name.data(), &r.w, &r.h, &rgb, &alpha);
  // The pixel count is known only once the first reader has set the sizes. It then gives the
  // length of every array copied below.
  const std::size_t n = static_cast<std::size_t>(r.w) * r.h;
  r.rgb.assign(rgb, rgb + 3 * n);
  r.alpha.assign(alpha, alpha + n);
  // The readers hand over their arrays, and the caller releases them with std::free once the
  // samples are copied into vectors.
  std::free(rgb);
  std::free(alpha);

  int w = 0, h = 0;
  int* rgb_only = nullptr;
  read_png_into_rgb_image_arr(name.data(), &w, &h, &rgb_only);
  EXPECT_EQ(w, r.w);
  EXPECT_EQ(h, r.h);
  EXPECT_EQ(std::vector<int>(rgb_only, rgb_only + 3 * n), r.rgb);
  std::free(rgb_only);

  // The gray samples are only collected here, not compared with rgb; the calling tests decide what
  // they must equal.
  int* gray = nullptr;
  read_png_into_image_arr(name.data(), &w, &h, &gray);
  EXPECT_EQ(w, r.w);
  EXPECT_EQ(h, r.h);
  r.gray.assign(gray, gray + n);
  std::free(gray);
  return r;
}

// Runs each colour type and several bit depths through ReadAll. Whatever the file stores, the
// result must be 8-bit RGB plus an alpha that is 255 wherever the file gives no transparency.
TEST(PngIo, ReadersDeliverEveryKindOfFileAsEightBitRgba) {
  struct Case {
    const char* name;
    Bytes file;
    int w, h;
    std::vector<int> rgb, alpha;
  };
  // Packed samples start at the high bits. Palette byte 0x18 is 00 01 10 00, so indices 0, 1, 2,
  // 0; index 2 has no tRNS entry and becomes opaque, giving alpha 0, 128, 255, 0. Low-depth gray
  // is stretched to 0..255: 2-bit samples are multiplied by 85 (0x1B gives 0, 85, 170, 255) and
  // 4-bit ones by 17 (9 gives 153). For gray and RGB files tRNS names one transparent colour in
  // two bytes per sample, so {0, 5} clears exactly the pixels of value 5.
  const Case cases[] = {
      {"16-bit RGB keeps the high byte",
       MakePng(2, 1, 16, 2,
               {{0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x7F, 0x80}}),
       2,
       1,
       {0x12, 0xAB, 0x00, 0xFF, 0x01, 0x7F},
       {255, 255}},
      {"2-bit palette with tRNS shorter than the palette",
       MakePng(4, 1, 2, 3, {{0x18}}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 128}),
       4,
       1,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0},
       {0, 128, 255, 0}},
      {"1-bit gray",
       MakePng(8, 1, 1, 0, {{0xB0}}),
       8,
       1,
       {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {255, 255, 255, 255, 255, 255, 255, 255}},
      {"2-bit gray",
       MakePng(4, 1, 2, 0, {{0x1B}}),
       4,
       1,
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255},
       {255, 255, 255, 255}},
      {"4-bit gray",
       MakePng(4, 2, 4, 0, {{0x01, 0x23}, {0x9A, 0xEF}}),
       4,
       2,
       {0,   0,   0,   17,  17,  17,  34,  34,  34,  51,  51,  51,
        153, 153, 153, 170, 170, 170, 238, 238, 238, 255, 255, 255},
       {255, 255, 255, 255, 255, 255, 255, 255}},
      {"16-bit gray with alpha",
       MakePng(1, 1, 16, 4, {{0x12, 0x34, 0x80, 0x00}}),
       1,
       1,
       {0x12, 0x12, 0x12},
       {0x80}},
      {"8-bit gray with tRNS",
       MakePng(2, 1, 8, 0, {{5, 6}}, {}, {0, 5}),
       2,
       1,
       {5, 5, 5, 6, 6, 6},
       {0, 255}},
      {"8-bit RGB with tRNS",
       MakePng(2, 1, 8, 2, {{10, 20, 30, 10, 20, 31}}, {}, {0, 10, 0, 20, 0, 30}),
       2,
       1,
       {10, 20, 30, 10, 20, 31},
       {0, 255}},
      {"8-bit RGBA",
       MakePng(1, 2, 8, 6, {{200, 10, 10, 7}, {1, 2, 3, 255}}),
       1,
       2,
       {200, 10, 10, 1, 2, 3},
       {7, 255}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("kind" + std::to_string(k++) + ".png");
    WriteBytes(path, c.file);
    const ReadResult r = ReadAll(path);
    EXPECT_EQ(r.w, c.w);
    EXPECT_EQ(r.h, c.h);
    EXPECT_EQ(r.rgb, c.rgb);
    EXPECT_EQ(r.alpha, c.alpha);
    // The gray reader is expected to return the red sample of each pixel, so the wanted values are
    // every third entry of rgb: 10, 20, 30 gives 10.
    std::vector<int> red;
    for (std::size_t i = 0; i < c.rgb.size(); i += 3) red.push_back(c.rgb[i]);
    EXPECT_EQ(r.gray, red);
  }
}

TEST(PngIo, GrayImageIsWrittenAsRgbAndRoundTripsExactly) {
  const int w = 16, h = 16;
  std::vector<int> gray(Count(w, h));
  // 7 and 256 share no factor, so the 256 pixels take each value from 0 to 255 exactly once, and
  // the round trip covers every gray level.
  for (int k = 0; k < w * h; ++k) gray[k] = (k * 7) % 256;
  std::string path = TempPath("gray.png");
  write_image_arr_into_png(path.data(), w, h, gray.data());

  const Bytes file = ReadBytes(path);
  ASSERT_GT(file.size(), 26u);
  // IHDR data starts at 16, after the signature (8), the length (4) and the type (4). Width and
  // height fill 16 to 23, so bit depth is at 24, colour type at 25 and the interlace method at 28.
  EXPECT_EQ(file[24], 8);  // bit depth
  EXPECT_EQ(file[25], 2);  // colour type RGB
  EXPECT_EQ(file[28], 0);  // not interlaced
  const std::vector<std::string> chunks = ChunkTypes(file);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  // Everything between the first and last chunk must be image data, so a writer that began to add
  // text, gamma or time chunks would fail here.
  for (std::size_t k = 1; k + 1 < chunks.size(); ++k) EXPECT_EQ(chunks[k], "IDAT") << k;

  const ReadResult r = ReadAll(path);
  EXPECT_EQ(r.w, w);
  EXPECT_EQ(r.h, h);
  EXPECT_EQ(r.gray, gray);
  std::vector<int> want_rgb;
  for (int v : gray) want_rgb.insert(want_rgb.end(), {v, v, v});
  EXPECT_EQ(r.rgb, want_rgb);
  EXPECT_EQ(r.alpha, std::vector<int>(Count(w, h), 255));
}

// Compares whole files: the int-based gray writer gives the reference, and the byte-based and
// row-based encoders must reproduce it exactly, over sizes and patterns that lead to different
// filters and window sizes.
TEST(PngIo, GrayBytesGiveTheSameFileAsTheGrayWriter) {
  // The encoder does libpng's work itself: every choice libpng makes must come out the same.
  enum class levels { smooth, noisy, uniform, stripes, ramp };
  struct size_case {
    int w, h;
    levels kind;
  };
  // Gray is stored as RGB, so a row takes 1 + 3 * w bytes with its filter byte. 60 x 91 gives 181
  // * 91 = 16471 bytes, just over 16384, while 40 x 30 gives 121 * 30 = 3630. Changing a size can
  // move a case to the other side of that limit and lose what it covers.
  const size_case cases[] = {
      {1, 1, levels::smooth},      // no filter but None
      {1, 40, levels::noisy},      // one column: no filter that looks left
      {300, 1, levels::noisy},     // one row: no filter that looks up
      {2, 2, levels::noisy},       // a stream narrowed to the smallest window
      {40, 30, levels::ramp},      // a narrowed window, equal sums between filters
      {60, 91, levels::noisy},     // just above 16 kB of image data: the full window
      {257, 190, levels::smooth},  // several IDAT chunks
      {257, 190, levels::noisy},
      {333, 77, levels::uniform},  // every filter but None ties on most rows
      {120, 64, levels::stripes},  // sharp edges: Sub, Up and Paeth each win somewhere
  };
  for (const size_case c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    std::vector<int> gray(Count(c.w, c.h));
    std::vector<unsigned char> bytes(gray.size());
    // Restarted for each case, so a pattern does not depend on the cases before it. The arithmetic
    // is unsigned and wraps; bits 16 to 23 are used below because the low bits of such a generator
    // repeat after short periods.
    unsigned state = 12345;
    for (std::size_t k = 0; k < gray.size(); ++k) {
      state = state * 1103515245u + 12345u;
      const int x = static_cast<int>(k % static_cast<std::size_t>(c.w));
      const int y = static_cast<int>(k / static_cast<std::size_t>(c.w));
      switch (c.kind) {
        case levels::smooth:
          // Each level is held for 97 pixels, which gives long runs that also cross row ends.
          gray[k] = static_cast<int>(k / 97 % 256);
          break;
        case levels::noisy:
          gray[k] = static_cast<int>((state >> 16) & 255);
          break;
        case levels::uniform:
          gray[k] = 77;
          break;
        case levels::stripes:
          // Only 0, 120 and 240 occur, changing abruptly every 5 columns and every 7 rows.
          gray[k] = ((x / 5 + y / 7) % 3) * 120;
          break;
        case levels::ramp:
          gray[k] = (x * 6 + y * 3) % 256;
          break;
      }
      // Every pattern stays within 0..255, so the byte holds the same value as the int and both
      // encoders see the same image.
      bytes[k] = static_cast<unsigned char>(gray[k]);
    }
    std::string reference = TempPath("gray_reference.png");
    std::string streamed = TempPath("gray_streamed.png");
    write_image_arr_into_png(reference.data(), c.w, c.h, gray.data());
    write_encoded_png(streamed.c_str(),
                      encode_gray_bytes_as_png(streamed.c_str(), c.w, c.h, bytes.data()));
    EXPECT_EQ(ReadBytes(streamed), ReadBytes(reference));
    // The same from rows handed over one at a time, each in a buffer of its own.
    std::vector<std::vector<unsigned char>> rows;
    int asked = 0;
    EXPECT_EQ(encode_gray_rows_as_png(streamed.c_str(), c.w, c.h,
                                      [&](int y) {
                                        // Rows must be requested from 0 upwards, each once; a
                                        // repeated or skipped row makes y differ from the counter.
                                        EXPECT_EQ(y, asked++);
                                        // Every row stays in rows until the encoding has returned.
                                        // Growing the outer vector moves the inner vectors without
                                        // moving their storage, so pointers returned earlier
                                        // remain valid.
                                        rows.emplace_back(bytes.begin() + y * c.w,
                                                          bytes.begin() + (y + 1) * c.w);
                                        return rows.back().data();
                                      }),
              ReadBytes(reference));
  }
  // A row source that fails ends the encoding with its failure.
  EXPECT_THROW(encode_gray_rows_as_png(
                   "rows.png", 4, 3,
                   [](int) -> const unsigned char* { throw std::runtime_error("no more rows"); }),
               std::runtime_error);
  // The bytes need not be a PNG: the missing directory already makes the write fail.
  EXPECT_THROW(write_encoded_png("/nonexistent-dir/x.png", {1, 2, 3}), image_error);
  // /dev/full can be opened but refuses the data with a "no space" error, so this reaches a
  // failure in writing rather than in opening. It is skipped where that device does not exist.
  if (IsCharacterDevice("/dev/full")) {
    EXPECT_THROW(write_encoded_png("/dev/full", std::vector<unsigned char>(1 << 16)), image_error);
  }
}

TEST(PngIo, RgbAndRgbaImagesRoundTripExactly) {
  const int w = 7, h = 5;
  std::vector<int> rgb(Count(w, h, 3)), alpha(Count(w, h));
  for (int k = 0; k < 3 * w * h; ++k) rgb[k] = (k * 37 + 11) % 256;
  for (int k = 0; k < w * h; ++k) alpha[k] = (k * 53) % 256;
  // A strongly red first pixel: any weighted mean of 200, 10, 10 that counts green and blue lies
  // below 200, so the gray check further down can tell the red sample from a luminance.
  rgb[0] = 200, rgb[1] = 10, rgb[2] = 10;

  std::string rgb_path = TempPath("rgb.png");
  write_rgb_image_arr_into_png(rgb_path.data(), w, h, rgb.data());
  const ReadResult from_rgb = ReadAll(rgb_path);
  EXPECT_EQ(from_rgb.w, w);
  EXPECT_EQ(from_rgb.h, h);
  EXPECT_EQ(from_rgb.rgb, rgb);
  EXPECT_EQ(from_rgb.alpha, std::vector<int>(Count(w, h), 255));
  EXPECT_EQ(from_rgb.gray[0], 200);  // the red sample, not a luminance

  std::string rgba_path = TempPath("rgba.png");
  write_rgba_image_arr_into_png(rgba_path.data(), w, h, rgb.data(), alpha.data());
  const Bytes file = ReadBytes(rgba_path);
  ASSERT_GT(file.size(), 26u);
  EXPECT_EQ(file[24], 8);
  EXPECT_EQ(file[25], 6);  // colour type RGBA
  const ReadResult from_rgba = ReadAll(rgba_path);
  EXPECT_EQ(from_rgba.rgb, rgb);
  EXPECT_EQ(from_rgba.alpha, alpha);
}

TEST(PngIo, InterlacedFilesReadLikeOthersWithoutAWarning) {
  // An Adam7 RGBA image of 9 x 7 pixels (every pass has pixels), written by libpng itself.
  const int w = 9, h = 7;
  std::vector<int> rgb(Count(w, h, 3)), alpha(Count(w, h));
  for (int k = 0; k < 3 * w * h; ++k) rgb[k] = (k * 29 + 3) % 256;
  for (int k = 0; k < w * h; ++k) alpha[k] = (k * 71 + 5) % 256;
  std::vector<png_byte> bytes;
  for (int k = 0; k < w * h; ++k) {
    bytes.insert(bytes.end(),
                 {static_cast<png_byte>(rgb[3 * k]), static_cast<png_byte>(rgb[3 * k + 1]),
                  static_cast<png_byte>(rgb[3 * k + 2]), static_cast<png_byte>(alpha[k])});
  }
  // png_write_image takes one pointer per row of the full image, 4 * 9 = 36 bytes apart, and picks
  // the pixels of the seven passes itself.
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = bytes.data() + static_cast<std::size_t>(4) * w * y;
  const std::string path = TempPath("adam7.png");
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers; the file has to be complete before ReadAll opens it.
  std::fclose(fp);

  const ReadResult r = ReadAll(path);
  EXPECT_EQ(r.w, w);
  EXPECT_EQ(r.h, h);
  EXPECT_EQ(r.rgb, rgb);
  EXPECT_EQ(r.alpha, alpha);
  // libpng has nothing to say about it: no "interlace handling" warning.
  bool spoke = false;
  int rw = 0, rh = 0;
  int* image = nullptr;
  // Both noting calls share spoke, which is checked once at the end, so either reader can fail the
  // test. The null argument asks for no alpha array.
  read_png_into_rgba_image_arr_noting_messages(path.c_str(), &rw, &rh, &image, nullptr, &spoke);
  EXPECT_EQ(std::vector<int>(image, image + Count(w, h, 3)), rgb);
  // Freed before the next call, which stores a new array in the same pointer.
  std::free(image);
  read_png_into_image_arr_noting_messages(path.c_str(), &rw, &rh, &image, &spoke);
  EXPECT_EQ(image[0], rgb[0]);
  std::free(image);
  EXPECT_FALSE(spoke);
}

// Samples outside 0..255 are reduced modulo 256, not clamped: 300 becomes 44, -1 becomes 255 and
// 256 becomes 0.
TEST(PngIo, WritersStoreTheLowEightBits) {
  const std::vector<int> values = {256, 300, -1, 0, 255, 511};
  const std::vector<int> low = {0, 44, 255, 0, 255, 255};
  const int n = static_cast<int>(values.size());
  std::vector<int> rgb, want_rgb, want_gray_rgb;
  for (int k = 0; k < n; ++k) {
    // Green stays 1 between two out-of-range samples, so bits spilling over into a neighbouring
    // sample would show.
    rgb.insert(rgb.end(), {values[k], 1, values[k]});
    want_rgb.insert(want_rgb.end(), {low[k], 1, low[k]});
    want_gray_rgb.insert(want_gray_rgb.end(), {low[k], low[k], low[k]});
  }
  std::vector<int> gray = values, alpha = values;
  std::string gray_path = TempPath("low_gray.png");
  std::string rgb_path = TempPath("low_rgb.png");
  std::string rgba_path = TempPath("low_rgba.png");
  write_image_arr_into_png(gray_path.data(), n, 1, gray.data());
  write_rgb_image_arr_into_png(rgb_path.data(), n, 1, rgb.data());
  write_rgba_image_arr_into_png(rgba_path.data(), n, 1, rgb.data(), alpha.data());
  EXPECT_EQ(ReadAll(gray_path).rgb, want_gray_rgb);
  EXPECT_EQ(ReadAll(rgb_path).rgb, want_rgb);
  const ReadResult rgba = ReadAll(rgba_path);
  EXPECT_EQ(rgba.rgb, want_rgb);
  EXPECT_EQ(rgba.alpha, low);
}

// Each kind of unreadable file goes through all three readers. The message must name the file, and
// the caller's variables must keep the values they had.
TEST(PngIo, UnreadableFilesThrowNamingTheFile) {
  const std::string missing = TempPath("missing.png");
  std::remove(missing.c_str());
  const std::string garbage = TempPath("garbage.png");
  WriteBytes(garbage, Bytes(100, 'x'));
  const std::string truncated = TempPath("truncated.png");
  {
    std::vector<int> rgb(Count(64, 64, 3));
    for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<int>((k * k * 7919) % 251);
    std::string full = TempPath("full.png");
    write_rgb_image_arr_into_png(full.data(), 64, 64, rgb.data());
    Bytes bytes = ReadBytes(full);
    // Half the file still holds the whole header but has lost IEND, so reading starts normally and
    // fails later.
    bytes.resize(bytes.size() / 2);
    WriteBytes(truncated, bytes);
  }
  const std::string bad_crc = TempPath("bad_crc.png");
  {
    Bytes bytes = MakePng(2, 1, 8, 0, {{1, 2}});
    // Signature 8, length 4, type 4 and data 13 put the CRC at offset 29. Flipping all bits of one
    // byte is certain to change it.
    bytes[29] ^= 0xFF;  // the CRC of IHDR
    WriteBytes(bad_crc, bytes);
  }
  // The header claims 100000 x 100000 pixels; a few bytes of image data follow.
  const std::string huge = TempPath("huge.png");
  // The header promises 10^10 pixels, more than an int can count. The expected message quotes that
  // size, so the refusal has to come from the header and not from the short data.
  WriteBytes(huge, MakePng(100000, 100000, 8, 0, {{0, 0, 0, 0}}));

  struct Case {
    std::string file;
    std::string words;  // besides the file name
  };
  const Case cases[] = {{missing, "No such file"},
                        {garbage, ""},
                        {truncated, ""},
                        {bad_crc, ""},
                        {huge, "image size 100000 x 100000"}};
  for (const Case& c : cases) {
    const std::string& file = c.file;
    for (int reader = 0; reader < 3; ++reader) {
      SCOPED_TRACE(file + " reader " + std::to_string(reader));
      std::string name = file;
      int w = -7, h = -7;
      int* image = nullptr;
      int* alpha = nullptr;
      const std::string message = ErrorOf([&] {
        if (reader == 0) read_png_into_rgba_image_arr(name.data(), &w, &h, &image, &alpha);
        if (reader == 1) read_png_into_rgb_image_arr(name.data(), &w, &h, &image);
        if (reader == 2) read_png_into_image_arr(name.data(), &w, &h, &image);
      });
      EXPECT_NE(message.find(file), std::string::npos) << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << message;
      // A failed read leaves sizes and pointers as they were, so the caller has nothing to free
      // and cannot mistake old values for a result.
      EXPECT_EQ(w, -7);
      EXPECT_EQ(h, -7);
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(alpha, nullptr);
    }
  }
}

TEST(PngIo, UnwritableFilesThrowNamingTheFile) {
  struct Case {
    const char* name;
    std::string file;
    int w, h;
    bool leaves_no_file;
  };
  // 3 * 50000 * 50000 is 7.5 * 10^9, above INT_MAX (2147483647). The buffers below hold only a 2 x
  // 2 image, so the writers have to refuse such sizes before they touch a pixel.
  const Case cases[] = {
      {"missing directory", TempPath("no_such_dir/out.png"), 2, 2, true},
      {"full device", "/dev/full", 2, 2, false},
      {"zero width", TempPath("zero_w.png"), 0, 2, true},
      {"negative height", TempPath("neg_h.png"), 2, -1, true},
      {"3 x w x h over INT_MAX", TempPath("big.png"), 50000, 50000, true},
  };
  std::vector<int> image(12, 7), alpha(4, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file == "/dev/full" && !IsCharacterDevice(c.file)) continue;
    // A file left by an earlier run would make the check for no file fail. The device case has
    // leaves_no_file false, so /dev/full is never removed.
    if (c.leaves_no_file) std::remove(c.file.c_str());  // only our own scratch names
    std::string name = c.file;
    for (int writer = 0; writer < 3; ++writer) {
      const std::string message = ErrorOf([&] {
        if (writer == 0) write_image_arr_into_png(name.data(), c.w, c.h, image.data());
        if (writer == 1) write_rgb_image_arr_into_png(name.data(), c.w, c.h, image.data());
        if (writer == 2) {
          write_rgba_image_arr_into_png(name.data(), c.w, c.h, image.data(), alpha.data());
        }
      });
      EXPECT_NE(message.find(c.file), std::string::npos) << writer << ": " << message;
      if (c.leaves_no_file) {
        // Checked after each writer, with no clean-up between them, so the message tells which
        // writer first left a file behind.
        EXPECT_FALSE(FileExists(c.file)) << writer;
      }
    }
  }
}

}  // namespace
