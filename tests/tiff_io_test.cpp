// Tests of the TIFF readers and writers, with fixtures written by our writers or by libtiff.
#include "tiff/tiff_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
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

// Drives the TIFF readers and writers through files in the test's temporary directory and compares
// pixels, tags and error messages. Fixtures come from the writers themselves, from direct libtiff
// calls or from bytes assembled by hand. Read() brings the four readers to one result type and
// frees their buffers, while StoredSamples() and StoredTags() inspect a file without those
// readers, so a mistake shared by a writer and a reader cannot cancel out. The failure tests call
// the readers and writers directly, since they also check what a failed call leaves behind.
std::string TempPath(const std::string& name) { return testing::TempDir() + "tiff_io_" + name; }

// An image as a TIFF stores it: rows in file order, samples interleaved.
struct StoredImage {
  // Tests fill this struct by position, so inserting or reordering a field shifts the meaning of
  // their braced values. rowsperstrip comes last with a default so that a fixture may omit it.
  std::uint32_t w, h;
  std::uint16_t spp, bps, photometric, orientation, compression;
  // Must hold h rows of equal byte length; the length is taken from this size, not from w, spp and
  // bps. A 12-bit sample therefore comes as two whole bytes.
  std::vector<unsigned char> rows;
  std::uint32_t rowsperstrip = 0;  // 0: libtiff's choice
};

// Writes each image as one directory of a TIFF file, with libtiff directly.
void WriteTiffDirectly(const std::string& path, const std::vector<StoredImage>& images) {
  // The ASSERT macros need a function returning void, and a failure leaves only this helper, not
  // the test that called it.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const StoredImage& im : images) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, im.w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, im.h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, im.spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, im.bps);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, im.photometric);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, im.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, im.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (im.rowsperstrip != 0) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, im.rowsperstrip);
    // Bytes per stored row, so h must not be 0: six bytes over three rows give 2.
    const std::size_t line = im.rows.size() / im.h;
    for (std::size_t row = 0; row < im.h; ++row) {
      const auto first = im.rows.begin() + static_cast<std::ptrdiff_t>(line * row);
      // TIFFWriteScanline takes a non-const buffer that libtiff may change while encoding, so each
      // row is copied out of the const fixture first.
      std::vector<unsigned char> buf(first, first + static_cast<std::ptrdiff_t>(line));
      ASSERT_EQ(TIFFWriteScanline(tif, buf.data(), static_cast<std::uint32_t>(row), 0), 1);
    }
    // Finishes this image's directory and starts an empty one, which is why every tag is set again
    // for the next image.
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

// The samples of a file as stored, row by row (8-bit files only).
std::vector<int> StoredSamples(const std::string& path) {
  std::vector<int> out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return out;
  std::uint32_t h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // The scanline size counts all interleaved samples: a 7 pixel wide file with four 8-bit samples
  // gives 28 bytes.
  std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  for (std::uint32_t row = 0; row < h; ++row) {
    // A failed read ends the result early, so the caller's comparison with the full expected
    // samples fails on the length.
    if (TIFFReadScanline(tif, line.data(), row, 0) != 1) break;
    out.insert(out.end(), line.begin(), line.end());
  }
  TIFFClose(tif);
  return out;
}

// The tag numbers of the first directory of a little-endian classic TIFF file, as stored.
std::vector<int> StoredTags(const std::string& path) {
  const std::vector<unsigned char> b = ReadBytes(path);
  auto u16 = [&](std::size_t at) { return b[at] | (b[at + 1] << 8); };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::size_t>(u16(at)) | (static_cast<std::size_t>(u16(at + 2)) << 16);
  };
  std::vector<int> tags;
  // The size test must come first, as it covers the header bytes read here and the directory
  // offset read at 4. A big-endian file or one with another magic number yields an empty list,
  // which the caller sees as missing tags.
  if (b.size() < 8 || b[0] != 'I' || b[1] != 'I' || u16(2) != 42) return tags;
  const std::size_t ifd = u32(4);
  const int count = u16(ifd);
  // A directory is a 2-byte count followed by 12-byte entries that each begin with their tag
  // number. With the directory at offset 8, the tags lie at 10, 22, 34 and so on.
  for (int k = 0; k < count; ++k) tags.push_back(u16(ifd + 2 + 12 * static_cast<std::size_t>(k)));
  return tags;
}

struct ReadResult {
  int w = -7, h = -7;
  std::vector<int> image, alpha;
};

// The order matters only for failure output, where the enumerator is printed as a number from 0
// for gray to 3 for rgba.
enum class Reader { gray, gray_alpha, rgb, rgba };

// Reads path with one of the four readers and copies what it returns.
ReadResult Read(Reader reader, const std::string& path) {
  // The readers take a mutable char pointer, so they get the buffer of a local copy.
  std::string name = path;
  ReadResult r;
  int* image = nullptr;
  // Stays null for the gray and rgb readers, which have no alpha output; r.alpha is then left
  // empty and the final free does nothing.
  int* alpha = nullptr;
  switch (reader) {
    case Reader::gray:
      read_tiff_into_image_arr(name.data(), &r.w, &r.h, &image);
      break;
    case Reader::gray_alpha:
      read_tiff_into_image_alpha_arr(name.data(), &r.w, &r.h, &image, &alpha);
      break;
    case Reader::rgb:
      read_tiff_into_rgb_image_arr(name.data(), &r.w, &r.h, &image);
      break;
    case Reader::rgba:
      read_tiff_into_rgba_image_arr(name.data(), &r.w, &r.h, &image, &alpha);
      break;
  }
  const std::size_t n = static_cast<std::size_t>(r.w) * r.h;
  const bool rgb = reader == Reader::rgb || reader == Reader::rgba;
  // Colour comes back as three interleaved ints per pixel and alpha as a separate plane of one int
  // per pixel: 7 x 5 pixels give 105 and 35 values.
  r.image.assign(image, image + (rgb ? 3 * n : n));
  if (alpha != nullptr) r.alpha.assign(alpha, alpha + n);
  // The result holds copies by now. The buffers belong to the caller and are released with free,
  // so the readers have to allocate them with malloc or its kin.
  std::free(image);
  std::free(alpha);
  return r;
}

TEST(TiffIo, GrayImageRoundTripsExactly) {
  const int w = 16, h = 16;
  std::vector<int> gray(Count(w, h));
  // There are 256 pixels and 7 shares no factor with 256, so each value from 0 to 255 occurs
  // exactly once and the round trip covers the whole range.
  for (int k = 0; k < w * h; ++k) gray[k] = (k * 7) % 256;
  std::string path = TempPath("gray.tif");
  write_image_arr_into_tiff(path.data(), w, h, gray.data());

  const ReadResult g = Read(Reader::gray, path);
  EXPECT_EQ(g.w, w);
  EXPECT_EQ(g.h, h);
  EXPECT_EQ(g.image, gray);

  const ReadResult rgb = Read(Reader::rgb, path);
  std::vector<int> want_rgb;
  for (int v : gray) want_rgb.insert(want_rgb.end(), {v, v, v});
  EXPECT_EQ(rgb.image, want_rgb);

  // A file without alpha reads with alpha 255 everywhere.
  const ReadResult ga = Read(Reader::gray_alpha, path);
  EXPECT_EQ(ga.image, gray);
  EXPECT_EQ(ga.alpha, std::vector<int>(Count(w, h), 255));
}

TEST(TiffIo, RgbAndRgbaImagesRoundTripExactly) {
  // Unequal, odd dimensions reveal swapped width and height or padded rows, which a square image
  // could hide.
  const int w = 7, h = 5;
  std::vector<int> rgb(Count(w, h, 3)), alpha(Count(w, h));
  // Odd multipliers keep the 105 colour samples distinct modulo 256, and likewise the 35 alpha
  // values, so a misplaced sample cannot match by chance.
  for (int k = 0; k < 3 * w * h; ++k) rgb[k] = (k * 37 + 11) % 256;
  for (int k = 0; k < w * h; ++k) alpha[k] = (k * 53) % 256;

  std::string rgb_path = TempPath("rgb.tif");
  write_rgb_image_arr_into_tiff(rgb_path.data(), w, h, rgb.data());
  const ReadResult from_rgb = Read(Reader::rgba, rgb_path);
  EXPECT_EQ(from_rgb.w, w);
  EXPECT_EQ(from_rgb.h, h);
  EXPECT_EQ(from_rgb.image, rgb);
  EXPECT_EQ(from_rgb.alpha, std::vector<int>(Count(w, h), 255));

  std::string rgba_path = TempPath("rgba.tif");
  write_rgba_image_arr_into_tiff(rgba_path.data(), w, h, rgb.data(), alpha.data());
  // Alpha must not scale the colour: pixel 0 has alpha 0 and colour 11, 48, 85, and that colour
  // has to come back unchanged.
  EXPECT_EQ(Read(Reader::rgb, rgba_path).image, rgb);
  EXPECT_EQ(Read(Reader::rgba, rgba_path).alpha, alpha);
  std::vector<int> stored;
  for (std::size_t k = 0; k < Count(w, h); ++k) {
    stored.insert(stored.end(), {rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2], alpha[k]});
  }
  EXPECT_EQ(StoredSamples(rgba_path), stored);
}

TEST(TiffIo, WritersSetExactlyTheirTags) {
  struct Case {
    const char* name;
    // Samples per pixel in the file, not in the caller's array: the rgb writer is given three per
    // pixel and stores four.
    int spp, photometric;
  };
  const Case cases[] = {{"gray", 1, PHOTOMETRIC_MINISBLACK}, {"rgb", 4, PHOTOMETRIC_RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath(std::string("tags_") + c.name + ".tif");
    // Room for 3 x 2 pixels of three samples; the gray writer needs only the first 6.
    std::vector<int> image(18, 9);
    if (c.spp == 1) {
      write_image_arr_into_tiff(path.data(), 3, 2, image.data());
    } else {
      write_rgb_image_arr_into_tiff(path.data(), 3, 2, image.data());
    }
    // Stored tags: the eight that the writer sets plus the strip layout that libtiff adds.
    const std::vector<int> tags = StoredTags(path);
    // In order: width, height, bits per sample, compression, photometric, orientation, samples per
    // pixel and planar configuration.
    for (int tag : {256, 257, 258, 259, 262, 274, 277, 284}) {
      EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << "missing tag " << tag;
    }
    for (int tag : tags) {
      // Beyond the required eight, only 273, 278 and 279 may appear: strip offsets, rows per strip
      // and strip byte counts.
      const bool allowed = tag == 256 || tag == 257 || tag == 258 || tag == 259 || tag == 262 ||
                           tag == 273 || tag == 274 || tag == 277 || tag == 278 || tag == 279 ||
                           tag == 284;
      EXPECT_TRUE(allowed) << "unexpected tag " << tag;  // e.g. 338 ExtraSamples
    }

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // TIFFGetField writes through untyped variadic pointers, so these widths must match what
    // libtiff stores: 32 bits for the dimensions, 16 for the other tags read here.
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 0, bps = 0, photometric = 0, compression = 0, orientation = 0, planar = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar), 1);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 1);
    TIFFClose(tif);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(spp, c.spp);
    EXPECT_EQ(bps, 8);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
  }
}

TEST(TiffIo, WritersStoreTheLowEightBits) {
  const std::vector<int> values = {256, 300, -1, 0, 255, 511};
  // Each value modulo 256: 300 gives 44 and -1 gives 255. Clamping would instead turn 256 and 300
  // into 255 and -1 into 0, so the two behaviours are told apart.
  const std::vector<int> low = {0, 44, 255, 0, 255, 255};
  const int n = static_cast<int>(values.size());
  std::vector<int> rgb;
  for (int v : values) rgb.insert(rgb.end(), {v, 1, v});
  std::vector<int> rgb_stored, rgba_stored;
  for (int k = 0; k < n; ++k) {
    // For 300 the rgb file holds 44, 1, 44, 255, with an opaque fourth sample, and the rgba file
    // holds 44, 1, 44, 44, as alpha is cut to its low byte too.
    rgb_stored.insert(rgb_stored.end(), {low[k], 1, low[k], 255});
    rgba_stored.insert(rgba_stored.end(), {low[k], 1, low[k], low[k]});
  }

  std::string gray_path = TempPath("low_gray.tif");
  std::string rgb_path = TempPath("low_rgb.tif");
  std::string rgba_path = TempPath("low_rgba.tif");
  std::vector<int> gray = values;
  std::vector<int> alpha = values;
  write_image_arr_into_tiff(gray_path.data(), n, 1, gray.data());
  write_rgb_image_arr_into_tiff(rgb_path.data(), n, 1, rgb.data());
  write_rgba_image_arr_into_tiff(rgba_path.data(), n, 1, rgb.data(), alpha.data());
  EXPECT_EQ(StoredSamples(gray_path), low);
  EXPECT_EQ(StoredSamples(rgb_path), rgb_stored);
  EXPECT_EQ(StoredSamples(rgba_path), rgba_stored);
}

TEST(TiffIo, BottomLeftFileIsDeliveredTopRowFirst) {
  // Rows stored bottom-up: the first stored row is the visual bottom row.
  std::string path = TempPath("botleft.tif");
  WriteTiffDirectly(path, {{2,
                            3,
                            1,
                            8,
                            PHOTOMETRIC_MINISBLACK,
                            ORIENTATION_BOTLEFT,
                            COMPRESSION_NONE,
                            {10, 11, 20, 21, 30, 31}}});
  const ReadResult r = Read(Reader::gray, path);
  EXPECT_EQ(r.w, 2);
  EXPECT_EQ(r.h, 3);
  // Only the order of the rows is reversed; the samples within each row keep their left-to-right
  // order.
  EXPECT_EQ(r.image, (std::vector<int>{30, 31, 20, 21, 10, 11}));
}

TEST(TiffIo, MultiImageFileDeliversTheFirstImage) {
  std::string path = TempPath("multi.tif");
  // The two images differ in width and in every sample, so delivering the second one, or mixing
  // its size with the first one's pixels, would show.
  WriteTiffDirectly(
      path,
      {{2, 1, 1, 8, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, COMPRESSION_NONE, {1, 2}},
       {3, 1, 1, 8, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, COMPRESSION_NONE, {7, 8, 9}}});
  const ReadResult r = Read(Reader::gray, path);
  EXPECT_EQ(r.w, 2);
  EXPECT_EQ(r.h, 1);
  EXPECT_EQ(r.image, (std::vector<int>{1, 2}));
}

TEST(TiffIo, ColorFileThroughGrayReaderGivesRed) {
  std::string path = TempPath("colour.tif");
  // Pure green as the second pixel separates taking the red sample, which gives 0, from a weighted
  // brightness, which would be well above 0.
  std::vector<int> rgb = {200, 10, 10, 0, 255, 0, 30, 40, 250};
  write_rgb_image_arr_into_tiff(path.data(), 3, 1, rgb.data());
  EXPECT_EQ(Read(Reader::gray, path).image, (std::vector<int>{200, 0, 30}));
  EXPECT_EQ(Read(Reader::gray_alpha, path).image, (std::vector<int>{200, 0, 30}));
}

TEST(TiffIo, DamagedStripIsCarriedPast) {
  // The test needs compressed data, because overwritten bytes in an uncompressed strip would
  // simply read as other pixels. Deflate is optional when libtiff is built, hence the skip.
  if (!TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE)) GTEST_SKIP() << "no deflate in libtiff";
  const std::uint32_t w = 64, h = 300;
  std::vector<unsigned char> rows(static_cast<std::size_t>(w) * h);
  for (std::uint32_t i = 0; i < h; ++i) {
    for (std::uint32_t j = 0; j < w; ++j) rows[i * w + j] = static_cast<unsigned char>(i + j);
  }
  std::string path = TempPath("damaged.tif");
  WriteTiffDirectly(path, {{w, h, 1, 8, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT,
                            COMPRESSION_ADOBE_DEFLATE, rows, 100}});
  // Overwrite the compressed data of the middle strip (rows 100 to 199).
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  // 300 rows at 100 per strip make three strips, so index 1 below is the middle one.
  ASSERT_EQ(TIFFNumberOfStrips(tif), 3u);
  std::uint64_t* offsets = nullptr;
  std::uint64_t* counts = nullptr;
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets), 1);
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
  // The two arrays belong to the open TIFF handle, so the values are copied out before it is
  // closed.
  const std::uint64_t offset = offsets[1], count = counts[1];
  TIFFClose(tif);
  std::vector<unsigned char> bytes = ReadBytes(path);
  // Overwriting in place keeps the file's length, so the directory and the other strips' offsets
  // remain valid. A zlib stream cannot begin with 0xFF, as its low four bits would have to name
  // method 8, so decoding this strip fails.
  for (std::uint64_t k = 0; k < count; ++k) bytes[offset + k] = 0xFF;
  WriteBytes(path, bytes);

  const ReadResult r = Read(Reader::gray, path);
  ASSERT_EQ(r.w, 64);
  ASSERT_EQ(r.h, 300);
  for (std::uint32_t i = 0; i < h; ++i) {
    // Nothing is required of the damaged rows' contents; the strips before and after them must be
    // exact.
    if (i >= 100 && i < 200) continue;
    for (std::uint32_t j = 0; j < w; ++j) ASSERT_EQ(r.image[i * w + j], rows[i * w + j]) << i;
  }
}

TEST(TiffIo, UnreadableFilesThrowNamingTheFile) {
  // A file that libtiff opens but cannot convert to RGBA: 12-bit gray samples.
  const std::string unconvertible = TempPath("12bit.tif");
  WriteTiffDirectly(
      unconvertible,
      {{1, 1, 1, 12, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, COMPRESSION_NONE, {0x12, 0x30}}});
  // A header claiming 100000 x 100000 pixels over a few bytes of data.
  const std::string huge = TempPath("huge.tif");
  {
    TIFF* tif = TIFFOpen(huge.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // This file goes through libtiff directly because its claimed size, 10 to the power 10 pixels,
    // needs no matching data: one raw strip of 16 bytes bypasses the encoder. The readers must
    // refuse it with a message giving the dimensions.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 100000u);
    unsigned char data[16] = {0x81, 0};
    ASSERT_GT(TIFFWriteRawStrip(tif, 0, data, sizeof data), 0);
    TIFFClose(tif);
  }
  const std::string garbage = TempPath("garbage.tif");
  WriteBytes(garbage, {'t', 'h', 'i', 's', ' ', 'i', 's', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'T'});
  const std::string truncated = TempPath("truncated.tif");
  {
    std::vector<int> gray(Count(32, 32), 128);
    std::string full = TempPath("full.tif");
    write_image_arr_into_tiff(full.data(), 32, 32, gray.data());
    std::vector<unsigned char> bytes = ReadBytes(full);
    // The samples alone take 32 x 32 = 1024 bytes, so a file cut to 200 has certainly lost most of
    // them.
    bytes.resize(200);
    WriteBytes(truncated, bytes);
  }
  const std::string missing = TempPath("missing.tif");
  // Clears a leftover of an earlier run; the result is ignored because the file is normally
  // absent.
  std::remove(missing.c_str());

  struct Case {
    std::string file;
    std::string words;  // besides the file name
  };
  const Case cases[] = {{missing, ""},
                        {garbage, ""},
                        {truncated, ""},
                        {huge, "image size 100000 x 100000"},
                        {unconvertible, ""}};
  for (const Case& c : cases) {
    const std::string& file = c.file;
    for (Reader reader : {Reader::gray, Reader::gray_alpha, Reader::rgb, Reader::rgba}) {
      SCOPED_TRACE(file + " reader " + std::to_string(static_cast<int>(reader)));
      std::string name = file;
      // Impossible sizes and null pointers serve as markers: a reader that throws must leave all
      // its output arguments as they were, which the checks after the call confirm. Read() keeps
      // these to itself, so the readers are called directly.
      int w = -7, h = -7;
      int* image = nullptr;
      int* alpha = nullptr;
      const std::string message = ErrorOf([&] {
        switch (reader) {
          case Reader::gray:
            read_tiff_into_image_arr(name.data(), &w, &h, &image);
            break;
          case Reader::gray_alpha:
            read_tiff_into_image_alpha_arr(name.data(), &w, &h, &image, &alpha);
            break;
          case Reader::rgb:
            read_tiff_into_rgb_image_arr(name.data(), &w, &h, &image);
            break;
          case Reader::rgba:
            read_tiff_into_rgba_image_arr(name.data(), &w, &h, &image, &alpha);
            break;
        }
      });
      EXPECT_NE(message.find(file), std::string::npos) << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << message;
      EXPECT_EQ(w, -7);
      EXPECT_EQ(h, -7);
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(alpha, nullptr);
    }
  }
}

TEST(TiffIo, UnwritableFilesThrowNamingTheFile) {
  struct Case {
    const char* name;
    std::string file;
    int w, h;
    // False for the device, which exists before and after the call and must be neither removed nor
    // expected to vanish.
    bool leaves_no_file;
  };
  const Case cases[] = {
      {"missing directory", TempPath("no_such_dir/out.tif"), 2, 2, true},
      {"full device", "/dev/full", 2, 2, false},
      {"zero width", TempPath("zero_w.tif"), 0, 2, true},
      {"negative height", TempPath("neg_h.tif"), 2, -1, true},
      {"3 x w x h over INT_MAX", TempPath("big.tif"), 50000, 50000, true},
  };
  // Enough for 2 x 2 pixels only: 12 colour and 4 alpha values. The 50000 x 50000 case, with 7.5
  // billion colour samples, must therefore be refused before any pixel beyond these is read.
  std::vector<int> image(12, 7), alpha(4, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where it exists, /dev/full opens normally but fails writes for lack of space, which tests
    // errors that come after opening. Systems without it skip the case.
    if (c.file == "/dev/full" && !IsCharacterDevice(c.file)) continue;
    if (c.leaves_no_file) std::remove(c.file.c_str());  // only our own scratch names
    std::string name = c.file;
    for (int writer = 0; writer < 3; ++writer) {
      const std::string message = ErrorOf([&] {
        if (writer == 0) write_image_arr_into_tiff(name.data(), c.w, c.h, image.data());
        if (writer == 1) write_rgb_image_arr_into_tiff(name.data(), c.w, c.h, image.data());
        if (writer == 2) {
          write_rgba_image_arr_into_tiff(name.data(), c.w, c.h, image.data(), alpha.data());
        }
      });
      EXPECT_NE(message.find(c.file), std::string::npos) << writer << ": " << message;
      if (c.leaves_no_file) {
        // Checked after each writer, since the old file is removed only once per case; a file left
        // by one writer would otherwise be blamed on the next.
        EXPECT_FALSE(FileExists(c.file)) << writer;
      }
    }
  }
}

}  // namespace

namespace {

// A little-endian 4 x 4 gray TIFF, uncompressed, in two strips of 8 bytes at offsets 138 and
// 146, of which only data_bytes are in the file.
std::vector<unsigned char> TruncatedGrayTiff(int data_bytes) {
  // Byte order mark, magic number 42, directory offset 8, then the count of 9 entries. The count
  // must match the entry() calls below.
  std::vector<unsigned char> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
  // Appends one 12-byte entry. Tag and value are written as two low bytes and count as one, so a
  // value must stay below 65536 and a count below 256. Low byte first lets the same layout serve
  // type 3, 16 bits, and type 4, 32 bits.
  auto entry = [&](int tag, int type, int count, unsigned value) {
    const unsigned char e[12] = {static_cast<unsigned char>(tag & 0xff),
                                 static_cast<unsigned char>(tag >> 8),
                                 static_cast<unsigned char>(type), 0,
                                 static_cast<unsigned char>(count), 0, 0, 0,
                                 static_cast<unsigned char>(value & 0xff),
                                 static_cast<unsigned char>(value >> 8), 0, 0};
    b.insert(b.end(), e, e + 12);
  };
  entry(256, 3, 1, 4);    // width
  entry(257, 3, 1, 4);    // height
  entry(258, 3, 1, 8);    // bits per sample
  entry(259, 3, 1, 1);    // no compression
  entry(262, 3, 1, 1);    // min-is-black
  // Two 4-byte offsets do not fit in the entry's value field, so it points to them. 122 is 8 for
  // the header, 2 for the count, 9 x 12 for the entries and 4 for the next-directory offset;
  // another entry would move this and every later offset by 12.
  entry(273, 4, 2, 122);  // strip offsets, stored at 122
  entry(277, 3, 1, 1);    // samples per pixel
  entry(278, 3, 1, 2);    // rows per strip
  entry(279, 4, 2, 130);  // strip byte counts, stored at 130
  // A next-directory offset of 0 marks this directory as the last.
  b.insert(b.end(), 4, 0);
  // The two strip offsets at 122, then the two byte counts at 130, each as 4 bytes low byte first;
  // the samples follow at 138.
  for (unsigned v : {138u, 146u, 8u, 8u}) {
    b.push_back(static_cast<unsigned char>(v));
    b.insert(b.end(), 3, 0);
  }
  // Sample k has the value 10 + k, so a complete file runs from 10 to 25.
  for (int k = 0; k < data_bytes; ++k) b.push_back(static_cast<unsigned char>(10 + k));
  return b;
}

}  // namespace

TEST(TiffIo, PartlyTruncatedUncompressedFileIsStillRead) {
  // A damaged second strip is carried past: the first strip's rows come back, the others 0.
  std::string path = TempPath("truncated_strip.tif");
  // Eleven bytes hold all of the first strip and 3 of the second strip's 8.
  WriteBytes(path, TruncatedGrayTiff(11));
  int w = 0, h = 0;
  int* raw = nullptr;
  ASSERT_NO_THROW(read_tiff_into_image_arr(path.data(), &w, &h, &raw));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  // The last sample of the intact strip, 10 + 7, shows that its two rows were read whole.
  EXPECT_EQ(raw[7], 17);
  // Released here because the next read stores a new buffer in the same pointer.
  std::free(raw);
  // The complete file reads its samples exactly.
  WriteBytes(path, TruncatedGrayTiff(16));
  ASSERT_NO_THROW(read_tiff_into_image_arr(path.data(), &w, &h, &raw));
  EXPECT_EQ(raw[0], 10);
  EXPECT_EQ(raw[15], 25);
  std::free(raw);
}
