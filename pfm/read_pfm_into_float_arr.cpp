// Reads a PFM file (one channel, or the first of three) into a float array, row 0 at the top.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pfm/pfm.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/image_size.h"

namespace {

// Parses the text header byte by byte, holds the announced size against the size limit, the file's
// length and the memory before allocating, and then turns the samples into host floats row by row.
// next_word and parse_size take the header apart and end in bad_header when a word is unusable.
// The output pointers are set only after the last row has been read, so an exception leaves them
// untouched, and the file and the array are then released by their owners.
[[noreturn]] void bad_header(const char* filename, const std::string& what) {
  throw image_error(std::string("cannot read PFM file ") + filename + ": " + what);
}

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next white-space separated word of the header, and the byte that ends it (EOF or the
// single white-space byte). Longer words than any size or scale needs are refused.
std::string next_word(std::FILE* fp, const char* filename, const char* name, int* end) {
  // An int, so that EOF stays distinct from the byte 0xFF; EOF is not white space, so the skipping
  // loop ends there and leaves the word empty.
  int c = std::getc(fp);
  while (is_space(c)) c = std::getc(fp);
  std::string word;
  while (c != EOF && !is_space(c)) {
    // Tested before the byte is added: 64 bytes are accepted, a 65th is refused, which bounds the
    // memory a file without white space can take.
    if (word.size() == 64) bad_header(filename, std::string("the ") + name + " is too long");
    word.push_back(static_cast<char>(c));
    c = std::getc(fp);
  }
  if (word.empty()) bad_header(filename, std::string("the header ends before the ") + name);
  *end = c;
  return word;
}

// A width or height: decimal digits only, at most a size that check_image_size refuses anyway.
std::int64_t parse_size(const std::string& word, const char* filename, const char* name) {
  std::int64_t value = 0;
  // Skips one sign; a word that is only a sign then has k equal to its size and is refused.
  // word[0] exists because next_word never returns an empty word.
  std::size_t k = word[0] == '+' || word[0] == '-' ? 1 : 0;
  if (k == word.size()) bad_header(filename, std::string("the ") + name + " is not a number");
  for (; k < word.size(); ++k) {
    if (word[k] < '0' || word[k] > '9') {
      bad_header(filename, std::string("the ") + name + " '" + word + "' is not an integer");
    }
    // Once value reaches 2^40 further digits are still checked but no longer added, so it stays
    // below 2^44 and cannot overflow, yet remains far too large for an int.
    if (value < (std::int64_t{1} << 40)) value = value * 10 + (word[k] - '0');
  }
  return word[0] == '-' ? -value : value;
}

}  // namespace

void read_pfm_into_float_arr(const char* filename, int* pw, int* ph, float** pdisp_arr) {
  unique_file fp(std::fopen(filename, "rb"));
  if (!fp) {
    const int error = errno;
    throw image_error(std::string("cannot open input file ") + filename + ": " +
                      std::strerror(error));
  }
  std::FILE* f = fp.get();

  const int p = std::getc(f);
  const int kind = std::getc(f);
  const int after = std::getc(f);
  if (p != 'P' || (kind != 'f' && kind != 'F') || !is_space(after)) {
    bad_header(filename, "not a PFM file (it must start with \"Pf\" or \"PF\")");
  }
  const int channels = kind == 'F' ? 3 : 1;
  int end = 0;
  const std::int64_t width = parse_size(next_word(f, filename, "width", &end), filename, "width");
  const std::int64_t height =
      parse_size(next_word(f, filename, "height", &end), filename, "height");
  // Must come before the casts to int below, while the sizes still have their full 64-bit values.
  check_image_size(filename, width, height);
  const std::string scale_word = next_word(f, filename, "scale", &end);
  char* scale_end = nullptr;
  const double scale = std::strtod(scale_word.c_str(), &scale_end);
  // strtod stops at the first character it cannot use, so "1x" leaves "x" and is refused; scale ==
  // scale is false only for NaN.
  if (*scale_end != '\0' || !(scale == scale) || scale == 0.0) {
    bad_header(filename, "the scale '" + scale_word + "' is not a nonzero number");
  }
  // The word's one white-space byte ends the header; the samples follow at once.
  if (end == EOF) bad_header(filename, "the header ends before the samples");
  const bool little_endian = scale < 0.0;

  // next_word has consumed the white-space byte after the scale, so this is the offset of the
  // first sample.
  const long header_bytes = std::ftell(f);
  const std::uint64_t data_bytes =
      elems(static_cast<int>(width), static_cast<int>(height), channels) * 4;
  const std::uint64_t bytes = file_size(f);
  // A 4 x 2 "Pf" file with the header "Pf\n4 2\n-1\n" needs 10 + 32 = 42 bytes; longer files pass.
  // When either number is unavailable the test is skipped, and the fread below still catches a
  // short file.
  if (bytes != UINT64_MAX && header_bytes >= 0 &&
      bytes - static_cast<std::uint64_t>(header_bytes) < data_bytes) {
    throw image_error(std::string(filename) + ": the file (" + std::to_string(bytes) +
                      " bytes) is too short to hold the " + std::to_string(width) + " x " +
                      std::to_string(height) + " image it announces");
  }
  check_image_memory(filename, width, height, sizeof(float));

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  // From malloc, because the caller takes the array over and frees it; until the release at the
  // end, disp frees it on a throw.
  c_array<float> disp(static_cast<float*>(std::malloc(elems(w, h) * sizeof(float))));
  if (!disp) {
    throw image_error(std::string("out of memory reading ") + filename + " (" + std::to_string(w) +
                      " x " + std::to_string(h) + ")");
  }
  std::vector<unsigned char> row(elems(w, channels, 4));
  // The file holds the bottom row first.
  for (int i = h - 1; i >= 0; --i) {
    if (std::fread(row.data(), 1, row.size(), f) != row.size()) {
      throw image_error(std::string(filename) + ": the file ends before the last of the " +
                        std::to_string(w) + " x " + std::to_string(h) + " samples");
    }
    float* out = disp.get() + elems(i, w);
    for (int j = 0; j < w; ++j) {
      // The stride spans all channels but only the first is read: in a "PF" file pixel 2 starts at
      // byte 24.
      const unsigned char* b = &row[elems(j, channels, 4)];
      // Shifts give the same value on any host: little-endian bytes 00 00 80 3F become 0x3F800000,
      // which is 1.0f.
      const std::uint32_t bits = little_endian
                                     ? (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) |
                                           (std::uint32_t{b[1]} << 8) | b[0]
                                     : (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                           (std::uint32_t{b[2]} << 8) | b[3];
      // Copies the bit pattern without converting it, so infinity and NaN survive.
      std::memcpy(&out[j], &bits, sizeof(float));
    }
  }
  *pw = w;
  *ph = h;
  *pdisp_arr = disp.release();
}
