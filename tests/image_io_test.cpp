// Tests of the choice of image format by file-name extension and of the four dispatch functions.
#include "main/image_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/image_error.h"

namespace {

// Checks the choice of format from two sides: what format_of_filename answers for a name, and what
// the dispatch functions then do with that name. For a recognised name the first test writes a
// small image, identifies the file by its leading bytes and reads it back. For any other name it
// expects the return value 1, a fixed message and untouched outputs. The second test shows that an
// absent file with a recognised extension ends in an exception instead.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// The format that the first bytes of a file show.
image_format FormatOfContents(const std::string& path) {
  const std::vector<unsigned char> b = ReadBytes(path);
  // A missing or unreadable file gives an empty vector, so this test also keeps the indexing below
  // in bounds.
  if (b.size() < 4) return image_format::none;
  // TIFF stores the number 42 in the byte order it announces: 42, 0 after II and 0, 42 after MM.
  if ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)) {
    return image_format::tiff;
  }
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return image_format::png;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return image_format::jpeg;
  return image_format::none;
}

TEST(ImageIo, ExtensionSelectsTheFormat) {
  using f = image_format;
  struct Case {
    const char* name;
    image_format want;
  };
  // An extension matches in all lower or all upper case, and what follows the last dot decides:
  // pair.old.jpg is a JPEG, map.png.bak is nothing.
  const Case cases[] = {
      {"left.png", f::png},       {"left.PNG", f::png},  {"left.Png", f::none},
      {"map.tif", f::tiff},       {"map.TIF", f::tiff},  {"map.tiff", f::tiff},
      {"map.TIFF", f::tiff},      {"map.Tif", f::none},  {"map.jpg", f::jpeg},
      {"map.JPG", f::jpeg},       {"map.jpeg", f::jpeg}, {"map.JPEG", f::jpeg},
      {"map.Jpg", f::none},       {"map.jpe", f::none},  {"pair.old.jpg", f::jpeg},
      {"maps.old/disp", f::none}, {"disp.", f::none},    {"disp", f::none},
      {"map.png.bak", f::none},   {"map.tif ", f::none},
  };
  const std::vector<int> rgb = {0,   50,  100, 150, 200, 250, 1,  2,  3,
                                255, 128, 7,   9,   8,   7,   60, 61, 62};
  const std::vector<int> gray = {0, 40, 80, 120, 160, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_of_filename(c.name), c.want);

    const std::string path = testing::TempDir() + "image_io_" + c.name;
    std::string name = path;
    // A file left by an earlier run would make the FileExists check below fail.
    std::remove(path.c_str());
    std::vector<int> rgb_in = rgb, gray_in = gray;
    int* image = reinterpret_cast<int*>(&name);  // a sentinel that must stay untouched
    int* const sentinel = image;
    int w = -7, h = -7;

    if (c.want == image_format::none) {
      const std::string lines = "Filename extension for " + path + " not recognized!\n" +
                                "Supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, JPG\n";
      // Calls 0 and 1 write, calls 2 and 3 load; result starts at -1 so that the 1 must come from
      // the call.
      for (int call = 0; call < 4; ++call) {
        SCOPED_TRACE(call);
        testing::internal::CaptureStdout();
        int result = -1;
        if (call == 0) result = write_rgb_image(name.data(), rgb_in.data(), 3, 2);
        if (call == 1) result = write_image(name.data(), gray_in.data(), 3, 2);
        if (call == 2) result = load_rgb_image(name.data(), &image, &w, &h);
        if (call == 3) result = load_image(name.data(), &image, &w, &h);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(FileExists(path));
        EXPECT_EQ(image, sentinel);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
      }
      continue;
    }

    // The writer of the selected format makes the file; the reader of that format reads it.
    ASSERT_EQ(write_rgb_image(name.data(), rgb_in.data(), 3, 2), 0);
    EXPECT_EQ(FormatOfContents(path), c.want);
    // A fatal check, because after a failed load image may still point at name, which must not be
    // freed.
    ASSERT_EQ(load_rgb_image(name.data(), &image, &w, &h), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    std::vector<int> got(image, image + 18);
    std::free(image);
    // JPEG is lossy, so exact values are expected from PNG and TIFF alone.
    if (c.want != image_format::jpeg) {
      EXPECT_EQ(got, rgb);
    }

    ASSERT_EQ(write_image(name.data(), gray_in.data(), 3, 2), 0);
    EXPECT_EQ(FormatOfContents(path), c.want);
    // Cleared so that the sizes checked next must come from the second load.
    w = h = -7;
    ASSERT_EQ(load_image(name.data(), &image, &w, &h), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    got.assign(image, image + 6);
    std::free(image);
    if (c.want != image_format::jpeg) {
      EXPECT_EQ(got, gray);
    }
  }
}

TEST(ImageIo, RecognisedExtensionLeavesFailuresToTheFormat) {
  for (const char* leaf : {"absent.tif", "absent.png", "absent.jpg"}) {
    SCOPED_TRACE(leaf);
    const std::string path = testing::TempDir() + "image_io_" + leaf;
    // The file must be absent for both loads to fail.
    std::remove(path.c_str());
    std::string name = path;
    int* image = nullptr;
    int w = -7, h = -7;
    testing::internal::CaptureStdout();
    EXPECT_THROW(load_rgb_image(name.data(), &image, &w, &h), image_error);
    EXPECT_THROW(load_image(name.data(), &image, &w, &h), image_error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
  }
}

}  // namespace
