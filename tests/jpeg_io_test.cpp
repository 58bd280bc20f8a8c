// Tests of the JPEG readers and writers, with fixtures written by our writers or by libjpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers: it must follow <cstdio>.
#include <jpeglib.h>

#include "jpeg/jpeg_io.h"
#include "tests/io_test_util.h"
#include "util/image_error.h"

namespace {

// These tests write JPEG files with the project's writers or with libjpeg directly, read them
// back, and compare sizes, samples, messages and leftovers. ReadBoth is the common path for files
// that decode: it sends one file through the RGB, gray and packed readers and checks that they
// agree, so each test needs only its own expectations. Failure tests call the readers and writers
// inside ErrorOf, which turns an image_error into text. Files go into the test temp directory
// under one prefix, and a test that needs a path to be absent removes it first.
std::string TempPath(const std::string& name) { return testing::TempDir() + "jpeg_io_" + name; }

// Writes interleaved samples with libjpeg directly: the colour space and component count of
// the input, then set_defaults, the quality with baseline tables, and all tables.
void WriteJpegDirectly(const std::string& path, int w, int h, int components,
                       J_COLOR_SPACE color_space, int quality, const Bytes& samples) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager has to be in place before this call, because libjpeg reports even creation
  // errors through cinfo.err. jerr must also live as long as cinfo, which keeps a pointer to it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = components;
  cinfo.in_color_space = color_space;
  // Reads in_color_space to choose the file's colour space, so that field is set above. It also
  // installs the default quality, so jpeg_set_quality has to follow it or the requested quality
  // would be lost.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row(static_cast<std::size_t>(w) * components);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg advances next_scanline on each write, so the offset follows from it and the loop
    // ends by itself. For 9 x 3 RGB a row is 27 bytes, and scanline 2 starts at byte 54.
    const std::size_t at = static_cast<std::size_t>(cinfo.next_scanline) * row.size();
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(at),
              samples.begin() + static_cast<std::ptrdiff_t>(at + row.size()), row.begin());
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Flushes libjpeg's remaining bytes to f and writes the end marker, so it has to come before
  // fclose.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

struct ReadResult {
  int w = -7, h = -7;
  // rgb holds three ints a pixel, interleaved; gray holds one.
  std::vector<int> rgb, gray;
  bool spoke = false;  // libjpeg had something to say to the packed read
};

// Reads path with every reader; the sizes must agree, and the packed read, which prints
// nothing, must deliver the colours of the RGB read.
ReadResult ReadBoth(const std::string& path) {
  std::string name = path;
  ReadResult r;
  int* rgb = nullptr;
  read_jpeg_into_rgb_image_arr(name.data(), &r.w, &r.h, &rgb);
  const std::size_t n = static_cast<std::size_t>(r.w) * r.h;
  r.rgb.assign(rgb, rgb + 3 * n);
  // The readers hand over a malloc-style array that the caller releases, so the samples are copied
  // into the result first.
  std::free(rgb);
  int w = 0, h = 0;
  int* gray = nullptr;
  read_jpeg_into_image_arr(name.data(), &w, &h, &gray);
  EXPECT_EQ(w, r.w);
  EXPECT_EQ(h, r.h);
  r.gray.assign(gray, gray + n);
  std::free(gray);
  std::uint32_t* packed = nullptr;
  // Only the packed read is captured, since it alone must stay silent; the two int readers above
  // may write libjpeg's messages to standard error.
  testing::internal::CaptureStderr();
  // UINT64_MAX lifts the pixel limit, so only the file itself can make this read fail.
  read_jpeg_into_packed_rgb_noting_messages(path.c_str(), &w, &h, &packed, &r.spoke, UINT64_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(w, r.w);
  EXPECT_EQ(h, r.h);
  std::vector<int> unpacked(3 * n);
  for (std::size_t k = 0; k < n; ++k) {
    // Red sits in the lowest byte, then green, then blue: 0x0A0AC8 unpacks to 200, 10, 10. Bits
    // above the 24th are not compared.
    for (int c = 0; c < 3; ++c)
      unpacked[3 * k + c] = static_cast<int>((packed[k] >> (8 * c)) & 255);
  }
  std::free(packed);
  EXPECT_EQ(unpacked, r.rgb);
  return r;
}

// Compares up to the shorter length, so a difference in size does not show in the result; the
// round-trip test checks width and height separately.
int MaxAbsDiff(const std::vector<int>& a, const std::vector<int>& b) {
  int worst = 0;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    worst = std::max(worst, std::abs(a[k] - b[k]));
  }
  return worst;
}

// A smooth image, so that lossy coding stays close to it.
std::vector<int> SmoothRgb(int w, int h) {
  std::vector<int> rgb;
  for (int i = 0; i < h; ++i) {
    // Samples stay within a byte up to 54 columns (40 + 4 * 53 = 252) and 66 rows (60 + 3 * 65 =
    // 255). A larger image would wrap in the writer and no longer be smooth.
    for (int j = 0; j < w; ++j) rgb.insert(rgb.end(), {40 + 4 * j, 60 + 3 * i, 150});
  }
  return rgb;
}

TEST(JpegIo, ImagesRoundTripToTheSameSizeAndCloseValues) {
  const int w = 37, h = 21;  // not multiples of the 8 x 8 or 16 x 16 blocks
  std::vector<int> rgb = SmoothRgb(w, h);
  std::string rgb_path = TempPath("rgb.jpg");
  write_rgb_image_arr_into_jpeg(rgb_path.data(), w, h, rgb.data());
  const ReadResult from_rgb = ReadBoth(rgb_path);
  EXPECT_EQ(from_rgb.w, w);
  EXPECT_EQ(from_rgb.h, h);
  EXPECT_LE(MaxAbsDiff(from_rgb.rgb, rgb), 12);

  std::vector<int> gray(Count(w, h));
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) gray[i * w + j] = 30 + 3 * i + 2 * j;
  }
  std::string gray_path = TempPath("gray.jpg");
  write_image_arr_into_jpeg(gray_path.data(), w, h, gray.data());
  const ReadResult from_gray = ReadBoth(gray_path);
  EXPECT_EQ(from_gray.w, w);
  EXPECT_EQ(from_gray.h, h);
  // The bound is tighter than for colour because equal red, green and blue leave the chroma planes
  // neutral, so nearly all the loss is in luminance.
  EXPECT_LE(MaxAbsDiff(from_gray.gray, gray), 6);
}

TEST(JpegIo, WritersEncodeLowEightBitsAtQuality85WithLibjpegDefaults) {
  // Our file must be byte for byte what libjpeg writes from the low bytes with RGB input,
  // set_defaults, quality 85 with baseline tables.
  const int w = 9, h = 3;
  std::vector<int> rgb = SmoothRgb(w, h);
  // The low bytes are 0, 44, 255 for the first pixel and 255, 0, 255 for the second: values out of
  // range wrap and are not clamped.
  rgb[0] = 256, rgb[1] = 300, rgb[2] = -1, rgb[3] = 511, rgb[4] = -256, rgb[5] = 255;
  Bytes low_rgb;
  for (int v : rgb) low_rgb.push_back(static_cast<unsigned char>(v & 0xFF));
  std::vector<int> gray(Count(w, h));
  for (int k = 0; k < w * h; ++k) gray[k] = k * 20 - 100;  // -100 .. 420
  Bytes low_gray_rgb;
  // Each gray value is repeated three times because the gray writer is expected to produce a
  // three-component file, not a grayscale one. The first value, -100, becomes 156 and the last,
  // 420, becomes 164.
  for (int v : gray)
    low_gray_rgb.insert(low_gray_rgb.end(), 3, static_cast<unsigned char>(v & 0xFF));

  std::string ours_rgb = TempPath("ours_rgb.jpg"), ref_rgb = TempPath("ref_rgb.jpg");
  write_rgb_image_arr_into_jpeg(ours_rgb.data(), w, h, rgb.data());
  WriteJpegDirectly(ref_rgb, w, h, 3, JCS_RGB, 85, low_rgb);
  EXPECT_EQ(ReadBytes(ours_rgb), ReadBytes(ref_rgb));

  std::string ours_gray = TempPath("ours_gray.jpg"), ref_gray = TempPath("ref_gray.jpg");
  write_image_arr_into_jpeg(ours_gray.data(), w, h, gray.data());
  WriteJpegDirectly(ref_gray, w, h, 3, JCS_RGB, 85, low_gray_rgb);
  EXPECT_EQ(ReadBytes(ours_gray), ReadBytes(ref_gray));
}

TEST(JpegIo, ColorFileThroughGrayReaderGivesRed) {
  const int w = 16, h = 16;
  std::vector<int> rgb;
  for (int k = 0; k < w * h; ++k) rgb.insert(rgb.end(), {200, 10, 10});
  std::string path = TempPath("red.jpg");
  write_rgb_image_arr_into_jpeg(path.data(), w, h, rgb.data());
  const ReadResult r = ReadBoth(path);
  for (int v : r.gray) ASSERT_NEAR(v, 200, 4);  // a luminance would be near 70
}

TEST(JpegIo, GrayscaleFileIsDeliveredInRedGreenAndBlue) {
  const int w = 10, h = 6;
  Bytes samples(static_cast<std::size_t>(w) * h);
  // The first three rows are 100 and the last three 180, so the step falls inside an 8 x 8 block
  // and the decoded values may ripple around it. Hence the tolerance of 8 against the samples,
  // while the channels must match each other exactly.
  for (int k = 0; k < w * h; ++k) samples[k] = static_cast<unsigned char>(k < 30 ? 100 : 180);
  std::string path = TempPath("grayscale.jpg");
  WriteJpegDirectly(path, w, h, 1, JCS_GRAYSCALE, 100, samples);
  const ReadResult r = ReadBoth(path);
  ASSERT_EQ(r.w, w);
  ASSERT_EQ(r.h, h);
  for (std::size_t k = 0; k < Count(w, h); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.rgb[3 * k], r.rgb[3 * k + 1]);
    EXPECT_EQ(r.rgb[3 * k], r.rgb[3 * k + 2]);
    EXPECT_EQ(r.gray[k], r.rgb[3 * k]);
    EXPECT_NEAR(r.gray[k], samples[k], 8);
  }
}

TEST(JpegIo, FileEndingInsideTheImageDataIsReadToItsFullSize) {
  // libjpeg warns about the early end and fills the rest; the read goes on.
  std::vector<int> rgb(Count(64, 64, 3));
  // Noisy values compress badly, which makes the image data by far the largest part of the file;
  // cutting off the last quarter then hits that data and not the headers.
  for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<int>((k * k * 7919) % 251);
  std::string full = TempPath("full.jpg");
  write_rgb_image_arr_into_jpeg(full.data(), 64, 64, rgb.data());
  Bytes bytes = ReadBytes(full);
  bytes.resize(bytes.size() * 3 / 4);
  const std::string path = TempPath("short_data.jpg");
  WriteBytes(path, bytes);
  // ReadBoth also requires the packed read to match the RGB read in the part libjpeg filled in.
  const ReadResult r = ReadBoth(path);
  EXPECT_EQ(r.w, 64);
  EXPECT_EQ(r.h, 64);
  // The packed read kept the warning to itself, and said there was one.
  EXPECT_TRUE(r.spoke);
  EXPECT_FALSE(ReadBoth(full).spoke);
}

TEST(JpegIo, UnreadableFilesThrowNamingTheFile) {
  const std::string missing = TempPath("missing.jpg");
  std::remove(missing.c_str());
  const std::string garbage = TempPath("garbage.jpg");
  WriteBytes(garbage, Bytes(100, 'x'));
  std::vector<int> rgb = SmoothRgb(16, 16);
  std::string full = TempPath("full16.jpg");
  write_rgb_image_arr_into_jpeg(full.data(), 16, 16, rgb.data());
  const Bytes good = ReadBytes(full);
  const std::string truncated = TempPath("truncated_header.jpg");
  // Thirty bytes cover the start marker and the 18-byte JFIF segment and end inside the first
  // quantization table, before any frame header gives a size.
  WriteBytes(truncated, Bytes(good.begin(), good.begin() + 30));
  // The frame header (SOF0) claims 65500 x 65500 pixels.
  const std::string huge = TempPath("huge.jpg");
  {
    Bytes bytes = good;
    // Starts after the two-byte start marker and looks for FF C0. Behind the marker come a
    // two-byte length and one precision byte, so the height is at +5 and the width at +7, high
    // byte first: 0xFFDC is 65500.
    std::size_t sof = 2;
    while (sof + 1 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 8, bytes.size());
    bytes[sof + 5] = 0xFF, bytes[sof + 6] = 0xDC;  // height
    bytes[sof + 7] = 0xFF, bytes[sof + 8] = 0xDC;  // width
    WriteBytes(huge, bytes);
  }
  const std::string cmyk = TempPath("cmyk.jpg");
  // libjpeg has no conversion from CMYK to RGB, so this well-formed file has to be refused for its
  // component count.
  WriteJpegDirectly(cmyk, 8, 8, 4, JCS_CMYK, 90, Bytes(Count(8, 8, 4), 77));

  struct Case {
    std::string file;
    std::string words;  // besides the file name
  };
  const Case cases[] = {{missing, ""},
                        {garbage, ""},
                        {truncated, ""},
                        {huge, "image size 65500 x 65500"},
                        {cmyk, "4 colour components (CMYK/YCCK)"}};
  for (const Case& c : cases) {
    for (int reader = 0; reader < 3; ++reader) {
      SCOPED_TRACE(c.file + " reader " + std::to_string(reader));
      std::string name = c.file;
      int w = -7, h = -7;
      int* image = nullptr;
      std::uint32_t* packed = nullptr;
      bool spoke = false;
      testing::internal::CaptureStderr();
      const std::string message = ErrorOf([&] {
        if (reader == 0) read_jpeg_into_rgb_image_arr(name.data(), &w, &h, &image);
        if (reader == 1) read_jpeg_into_image_arr(name.data(), &w, &h, &image);
        if (reader == 2) {
          read_jpeg_into_packed_rgb_noting_messages(name.c_str(), &w, &h, &packed, &spoke,
                                                    UINT64_MAX);
        }
      });
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(message.find(c.file), std::string::npos) << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << message;
      if (reader == 2) {
        // Nothing printed: the caller reads the file again, the usual way, at its turn.
        EXPECT_EQ(err, "");
        EXPECT_EQ(packed, nullptr);
      } else if (c.file == missing) {
        EXPECT_EQ(err, "can't open " + missing + "\n");
      }
      // A failed read leaves the caller's size and pointer as they were, so there is nothing to
      // free.
      EXPECT_EQ(w, -7);
      EXPECT_EQ(h, -7);
      EXPECT_EQ(image, nullptr);
    }
  }
}

TEST(JpegIo, UnwritableFilesThrowNamingTheFile) {
  struct Case {
    const char* name;
    std::string file;
    int w, h;
    // False for the device, which must be neither removed nor expected to be absent.
    bool leaves_no_file;
  };
  const Case cases[] = {
      {"missing directory", TempPath("no_such_dir/out.jpg"), 2, 2, true},
      {"full device", "/dev/full", 2, 2, false},
      {"zero width", TempPath("zero_w.jpg"), 0, 2, true},
      {"negative height", TempPath("neg_h.jpg"), 2, -1, true},
      {"3 x w x h over INT_MAX", TempPath("big.jpg"), 50000, 50000, true},
  };
  // Twelve ints are enough for 2 x 2 RGB only. The 50000 x 50000 case must therefore be refused
  // before any sample is read.
  std::vector<int> image(12, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file == "/dev/full" && !IsCharacterDevice(c.file)) continue;
    // A file left by an earlier run would otherwise look like one the writer had left behind.
    if (c.leaves_no_file) std::remove(c.file.c_str());  // only our own scratch names
    std::string name = c.file;
    for (int writer = 0; writer < 2; ++writer) {
      testing::internal::CaptureStderr();
      const std::string message = ErrorOf([&] {
        if (writer == 0) write_image_arr_into_jpeg(name.data(), c.w, c.h, image.data());
        if (writer == 1) write_rgb_image_arr_into_jpeg(name.data(), c.w, c.h, image.data());
      });
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(message.find(c.file), std::string::npos) << writer << ": " << message;
      if (c.leaves_no_file) {
        EXPECT_FALSE(FileExists(c.file)) << writer;
      }
      if (std::string(c.name) == "missing directory") {
        EXPECT_EQ(err, "can't open " + c.file + "\n");
      }
    }
  }
}

}  // namespace

TEST(JpegIo, PackedReadRefusesMorePixelsThanAllowed) {
  // A run decoding two images at once takes only one whose whole run fits memory.
  std::vector<int> rgb = SmoothRgb(16, 12);
  std::string path = TempPath("allowed.jpg");
  write_rgb_image_arr_into_jpeg(path.data(), 16, 12, rgb.data());
  // 16 x 12 is 192 pixels, so the two limits lie just below and exactly at the size: the limit
  // itself is still allowed.
  for (const std::uint64_t max_pixels : {std::uint64_t{191}, std::uint64_t{192}}) {
    SCOPED_TRACE(max_pixels);
    int w = -7, h = -7;
    std::uint32_t* packed = nullptr;
    bool spoke = false;
    testing::internal::CaptureStderr();
    const std::string message = ErrorOf([&] {
      read_jpeg_into_packed_rgb_noting_messages(path.c_str(), &w, &h, &packed, &spoke, max_pixels);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A refusal for size is not a libjpeg message, so the flag stays false in both passes.
    EXPECT_FALSE(spoke);
    EXPECT_EQ(message == "<no image_error thrown>", max_pixels == 192) << message;
    EXPECT_EQ(packed != nullptr, max_pixels == 192);
    // Does nothing after the refused pass, where packed is still null.
    std::free(packed);
  }
}
