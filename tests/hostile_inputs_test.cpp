// End-to-end runs of both programs on hostile parameter files and images: every one must end
// with exit status 1 and a message that names the problem, never with a signal, and must write
// no output map.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "main/image_io.h"
#include "tests/program_runner.h"
#include "util/image_error.h"

namespace {

using bytes = std::string;

void write_rgb(const std::string& path, int width, int height) {
  std::vector<int> image(3 * static_cast<std::size_t>(width) * height);
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<int>(k * 37 % 256);
  std::string name = path;
  ASSERT_EQ(write_rgb_image(name.data(), image.data(), width, height), 0);
}

void write_gray(const std::string& path, int width, int height) {
  std::vector<int> image(static_cast<std::size_t>(width) * height);
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<int>(k * 11 % 256);
  std::string name = path;
  ASSERT_EQ(write_image(name.data(), image.data(), width, height), 0);
}

// One entry a line.
std::string parameter_file(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "\n";
  return text;
}

// The entries of a valid stereo matcher file on left.png and right.png.
std::vector<std::string> tolvane_entries() {
  return {"left.png", "right.png", "0", "3", "disp1.png", "disp2.png", "occ1.png", "occ2.png",
          "1",        "0.9",       "7", "2", "0",         "1",         "9",        "25.5"};
}

// The entries of a valid smoother file on ref.png and disp.png.
std::vector<std::string> quirel_entries() {
  return {"ref.png", "disp.png", "1", "4", "12", "out.png"};
}

// ---- Byte-level image files ----

void put32be(bytes* b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<char>(v >> shift));
}

void put_chunk(bytes* png, const char* type, const bytes& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  const bytes body = std::string(type, 4) + data;
  *png += body;
  put32be(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A PNG whose header announces width x height but whose image data is only a few bytes.
bytes png_with_tiny_data(std::uint32_t width, std::uint32_t height) {
  bytes png = "\x89PNG\r\n\x1a\n";
  bytes ihdr;
  put32be(&ihdr, width);
  put32be(&ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, not interlaced
  put_chunk(&png, "IHDR", ihdr);
  put_chunk(&png, "IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
  put_chunk(&png, "IEND", "");
  return png;
}

void put16le(bytes* b, std::uint16_t v) {
  b->push_back(static_cast<char>(v));
  b->push_back(static_cast<char>(v >> 8));
}
void put32le(bytes* b, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) b->push_back(static_cast<char>(v >> shift));
}

// A little-endian TIFF of one 8-bit gray strip announcing width x height (and `samples` samples
// a pixel), whose strip holds a few bytes only. compression: 1 none, 8 deflate, 5 LZW, or any
// other number.
bytes tiff_with_tiny_data(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                          std::uint16_t samples = 1) {
  struct entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const std::uint32_t data_offset = 8 + 2 + 9 * 12 + 4;
  const entry entries[] = {{256, 4, width},       {257, 4, height}, {258, 3, 8},
                           {259, 3, compression}, {262, 3, 1},      {273, 4, data_offset},
                           {277, 3, samples},     {278, 4, height}, {279, 4, 16}};
  bytes tiff = "II*";
  tiff.push_back('\0');
  put32le(&tiff, 8);
  put16le(&tiff, 9);
  for (const entry& e : entries) {
    put16le(&tiff, e.tag);
    put16le(&tiff, e.type);
    put32le(&tiff, 1);
    if (e.type == 3) {
      put16le(&tiff, static_cast<std::uint16_t>(e.value));
      put16le(&tiff, 0);
    } else {
      put32le(&tiff, e.value);
    }
  }
  put32le(&tiff, 0);                // no next directory
  tiff += std::string(16, '\x55');  // the strip
  return tiff;
}

// ---- Parameter files ----

TEST(HostileParameterFiles, AreRefusedWithALineNamingTheEntry) {
  struct Case {
    const char* name;
    int entry;  // 0-based entry of the stereo matcher's file that is replaced
    std::string value;
    std::string refusal;  // the last line on standard output
  };
  const std::string e = "Error in tolvane_input.txt: ";
  const Case cases[] = {
      {"integer beyond int", 2, "2147483648",
       e + "entry 3 (min disparity for image 1) is not an integer of int range: \"2147483648\""},
      {"integer of 100 digits", 8, std::string(100, '9'),
       e + "entry 9 (radius) is not an integer of int range: \"" + std::string(40, '9') + "...\""},
      {"integer below int", 3, "-99999999999",
       e + "entry 4 (max disparity for image 1) is not an integer of int range: "
           "\"-99999999999\""},
      {"double beyond double", 9, "1e999", e + "entry 10 (alpha) is not a number: \"1e999\""},
      {"nan", 9, "nan", e + "alpha must be a finite number (got nan)"},
      {"inf", 10, "inf", e + "truncation (color) must be a finite number (got inf)"},
      {"-inf sigma", 15, "-inf", e + "sigma_color must have a non-zero, finite square (got -inf)"},
      {"sigma whose square overflows", 14, "1e200",
       e + "sigma_space must have a non-zero, finite square (got 1e+200)"},
      {"NUL byte inside a name", 0, std::string("le\0ft.png", 9),
       e + "entry 1 (image 1) is not a file name: \"le?ft.png\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    std::vector<std::string> entries = tolvane_entries();
    entries[c.entry] = c.value;
    write_text(dir + "tolvane_input.txt", parameter_file(entries));
    const program_result r = run_in(dir, TOLVANE_PATH);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), c.refusal + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(HostileParameterFiles, BinaryGarbageIsRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::mt19937 rng(6);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  const Case cases[] = {
      {"random bytes", garbage},
      {"NUL bytes only", std::string(64, '\0')},
      {"names, then NUL bytes where numbers belong", "a.png b.png " + std::string(10, '\0')},
      {"a number cut by a NUL byte", std::string("a.png b.png 1\0002 3", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* program : {TOLVANE_PATH, QUIREL_PATH}) {
      SCOPED_TRACE(program);
      const std::string dir = make_scratch_dir();
      write_text(dir + "tolvane_input.txt", c.text);
      write_text(dir + "quirel_input.txt", c.text);
      const program_result r = run_in(dir, program);
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(r.signaled);
      EXPECT_NE(r.out.find("Error in "), std::string::npos) << r.out.substr(0, 200);
    }
  }
}

TEST(HostileParameterFiles, HundredKilobyteFileNamesEndWithAMessage) {
  // The names are echoed whole; the image library then reports the name it cannot use.
  const std::string long_name = std::string(100 * 1024, 'n');
  struct Case {
    const char* name;
    std::string image_name;
    std::string message;  // on standard output or standard error
  };
  const Case cases[] = {
      {"no extension", long_name, "Filename extension for " + long_name + " not recognized!"},
      {"png extension", long_name + ".png", "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    std::vector<std::string> entries = quirel_entries();
    entries[0] = c.image_name;
    write_text(dir + "quirel_input.txt", parameter_file(entries));
    const program_result r = run_in(dir, QUIREL_PATH);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    EXPECT_NE(r.out.find("reference image = " + c.image_name + "\n"), std::string::npos);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.err.substr(0, 200);
  }
}

TEST(HostileParameterFiles, NoFinalLineEndStillGivesACompleteRun) {
  const std::string dir = make_scratch_dir();
  write_rgb(dir + "left.png", 12, 7);
  write_rgb(dir + "right.png", 12, 7);
  std::string text = parameter_file(tolvane_entries());
  text.pop_back();
  write_text(dir + "tolvane_input.txt", text);
  const program_result tolvane = run_in(dir, TOLVANE_PATH);
  EXPECT_EQ(tolvane.status, 0) << tolvane.out << tolvane.err;
  EXPECT_NE(tolvane.out.find("sigma_color = 25.5\n"), std::string::npos);

  write_rgb(dir + "ref.png", 12, 7);
  write_gray(dir + "disp.png", 12, 7);
  write_text(dir + "quirel_input.txt", "ref.png disp.png 1 4 12 out.png");
  const program_result quirel = run_in(dir, QUIREL_PATH);
  EXPECT_EQ(quirel.status, 0) << quirel.out << quirel.err;
  EXPECT_TRUE(file_exists(dir + "out.png"));
}

// ---- Images ----

// Runs the smoother with the named reference image, which the test has put in place.
program_result run_quirel_on(const std::string& dir, const std::string& reference,
                             const std::string& environment = "") {
  write_gray(dir + "disp.png", 12, 7);
  std::vector<std::string> entries = quirel_entries();
  entries[0] = reference;
  write_text(dir + "quirel_input.txt", parameter_file(entries));
  return run_in(dir, QUIREL_PATH, environment);
}

TEST(HostileImages, HeaderAnnouncingMoreThanTheFileHoldsIsRefusedBeforeAllocation) {
  // 30000 x 23000 passes the int checks (3 x width x height < 2^31) but takes gigabytes; the
  // file holds a few bytes of image data. The reader refuses it without allocating the image.
  struct Case {
    const char* name;
    const char* file;
    bytes content;
    const char* words;  // in the message on standard error
  };
  const char* const too_short = "is too short to hold the 30000 x 23000 image it announces";
  const Case cases[] = {
      {"PNG", "huge.png", png_with_tiny_data(30000, 23000), too_short},
      {"PNG, one row of 2^31 - 1", "wide.png", png_with_tiny_data(0x7fffffff, 1), "IHDR"},
      {"uncompressed TIFF", "huge.tif", tiff_with_tiny_data(30000, 23000, 1), too_short},
      {"deflate TIFF", "huge_deflate.tif", tiff_with_tiny_data(30000, 23000, 8), too_short},
      {"LZW TIFF", "huge_lzw.tif", tiff_with_tiny_data(30000, 23000, 5), too_short},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    write_text(dir + c.file, c.content);
    const program_result r = run_quirel_on(dir, c.file);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir + "out.png"));
  }
}

TEST(HostileImages, ImageNeedingMoreMemoryThanAvailableIsRefused) {
  // STEREO_MEMORY_MB stands for a machine with less memory: a valid 400 x 300 image whose
  // reading needs more than 1 MiB is refused by each reader with a message naming the file.
  for (const char* name : {"ref.png", "ref.tif", "ref.jpg"}) {
    SCOPED_TRACE(name);
    const std::string dir = make_scratch_dir();
    write_rgb(dir + name, 400, 300);
    const program_result r = run_quirel_on(dir, name, "STEREO_MEMORY_MB=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("more than the 1 MiB available"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir + "out.png"));
  }
}

TEST(HostileImages, RunNeedingMoreMemoryThanAvailableIsRefusedBeforeItsFirstStage) {
  // Each image alone can be read, but the run holds many maps of the same size.
  struct Case {
    const char* name;
    const char* program;
    const char* memory;
  };
  const Case cases[] = {{"tolvane", TOLVANE_PATH, "STEREO_MEMORY_MB=8"},
                        {"quirel", QUIREL_PATH, "STEREO_MEMORY_MB=5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_scratch_dir();
    write_rgb(dir + "left.png", 400, 300);
    write_rgb(dir + "right.png", 400, 300);
    write_rgb(dir + "ref.png", 400, 300);
    write_gray(dir + "disp.png", 400, 300);
    write_text(dir + "tolvane_input.txt", parameter_file(tolvane_entries()));
    write_text(dir + "quirel_input.txt", parameter_file(quirel_entries()));
    const program_result r = run_in(dir, c.program, c.memory);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    EXPECT_NE(r.out.find("Error: a run on 400 x 300 images needs about "), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(" ..."), std::string::npos) << "no stage may start";
    EXPECT_FALSE(file_exists(dir + "disp1.png"));
    EXPECT_FALSE(file_exists(dir + "out.png"));
  }
}

// ---- Inputs found by fuzzing ----

// A 1-bit palette PNG announcing 2055 x 327680 pixels in 97 bytes: its rows (2.7 GB) were
// allocated before libpng found the data missing.
const unsigned char kPngPalette2055x327680[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x08, 0x07, 0x00, 0x05, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00,
    0x00, 0x11, 0xba, 0x1a, 0x09, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0x00,
    0xff, 0x08, 0xf0, 0x09, 0xfa, 0x93, 0xd9, 0x85, 0x37, 0x00, 0x00, 0x00, 0x0e, 0x49,
    0x44, 0x41, 0x54, 0x08, 0x99, 0x63, 0x08, 0x61, 0xf8, 0xc7, 0x00, 0xc6, 0x00, 0x0e,
    0xe2, 0x02, 0xf9, 0xd2, 0xb1, 0x2d, 0xe3, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x08, 0xa6, 0xd0, 0x74, 0x82,
};

// A PackBits TIFF of 1-bit samples announcing 5120 x 65518 pixels in 258 bytes: its raster
// (1.3 GB) was allocated, cleared and converted row by row, for half a minute.
const unsigned char kTiffPackBits5120x65518[] = {
    0x49, 0x49, 0x2a, 0x00, 0x50, 0x00, 0x00, 0x00, 0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0xff, 0xff,
    0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0, 0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0,
    0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0, 0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0,
    0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0, 0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0,
    0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0, 0xff, 0x55, 0x00, 0x50, 0xff, 0xff, 0x00, 0xf0,
    0x0b, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x01, 0x01,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xee, 0xff, 0xfe, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x80,
    0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01,
    0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0xee, 0x00, 0x00, 0x00, 0x12, 0x01, 0x00, 0x03, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x16, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x17, 0x01,
    0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0xda, 0x00, 0x00, 0x00, 0x1c, 0x01, 0x03, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x00, 0x00, 0x10, 0x01, 0x00, 0x7f, 0xfe, 0x0e, 0xf9, 0x22, 0xd3, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x48, 0x00,
    0x00, 0x00,
};

TEST(FuzzFindings, StripsOfThousandsOfSamplesAreRefusedBeforeLibtiffAllocatesThem) {
  // 65300 x 18 pixels of 63745 samples each, in a compression without a known bound: libtiff
  // asked for a 75 GB strip buffer when reading began.
  std::string path = testing::TempDir() + "samples.tif";
  write_text(path, tiff_with_tiny_data(65300, 18, 1032, 63745));
  setenv("STEREO_MEMORY_MB", "64", 1);
  for (auto load : {load_rgb_image, load_image}) {
    int* image = nullptr;
    int width = -1;
    int height = -1;
    std::string message;
    try {
      load(path.data(), &image, &width, &height);
    } catch (const image_error& e) {
      message = e.what();
    }
    EXPECT_NE(message.find("reading the 65300 x 18 image it announces needs"), std::string::npos)
        << message;
    EXPECT_EQ(image, nullptr);
  }
  unsetenv("STEREO_MEMORY_MB");
}

TEST(FuzzFindings, AreRefusedBeforeTheImageIsAllocated) {
  struct Case {
    const char* file;
    bytes content;
    const char* words;
  };
  const Case cases[] = {
      {"palette.png", bytes(std::begin(kPngPalette2055x327680), std::end(kPngPalette2055x327680)),
       "is too short to hold the 2055 x 327680 image it announces"},
      {"packbits.tif",
       bytes(std::begin(kTiffPackBits5120x65518), std::end(kTiffPackBits5120x65518)),
       "is too short to hold the 5120 x 65518 image it announces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = testing::TempDir() + c.file;
    write_text(path, c.content);
    for (auto load : {load_rgb_image, load_image}) {
      int* image = nullptr;
      int width = -1, height = -1;
      std::string message;
      try {
        load(path.data(), &image, &width, &height);
      } catch (const image_error& e) {
        message = e.what();
      }
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << message;
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(width, -1);
    }
  }
}

}  // namespace
