// Fuzz target: the disparity map readers, reached through the extension dispatch
// (read_disparity_map_into_float_arr). An input that starts with the PNG signature is written to
// a .png file, its chunk CRCs made right, and also read as one of the matcher's 8-bit maps
// (read_matcher_map_into_float_arr); any other input is written to a .pfm file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "evaluation/evaluation.h"
#include "fuzz/fuzz_image_file.h"
#include "fuzz/fuzz_png_chunks.h"
#include "util/c_array.h"
#include "util/image_error.h"
#include "util/image_size.h"

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The range the matcher's maps are read over: small, so that its level table is cheap.
constexpr int kMinDisparity = -3;
constexpr int kMaxDisparity = 12;

// The reader (1 PFM, 2 PNG, 3 matcher's map) in the features of its outcome.
enum reader_id { pfm_reader = 1, png_reader = 2, matcher_reader = 3 };

// A map that a reader has taken; width 0 when it refused the file.
struct taken_map {
  int width = 0, height = 0;
  c_array<float> values;
};

// Runs read(&width, &height, &array). A refusal (image_error) is an expected outcome; a map
// that is taken must have a valid size and only values that value_ok takes. The size and the
// kinds of values met are fed back as features.
template <typename Read, typename ValueOk>
taken_map read_and_check(reader_id reader, Read read, ValueOk value_ok) {
  float* raw = nullptr;
  taken_map map;
  try {
    read(&map.width, &map.height, &raw);
  } catch (const image_error&) {
    note_feature(1000 + reader);
    return {};
  }
  map.values.reset(raw);
  if (map.values == nullptr || !image_size_fits(map.width, map.height)) std::abort();
  note_feature(reader * 10000 + bit_length(map.width) * 100 + bit_length(map.height));
  unsigned kinds = 0;  // bits: NaN, infinity, negative, zero, positive
  const std::size_t n = elems(map.width, map.height);
  for (std::size_t k = 0; k < n; ++k) {
    const float v = map.values[k];
    if (!value_ok(v)) std::abort();
    kinds |= std::isnan(v) ? 1u : std::isinf(v) ? 2u : v < 0 ? 4u : v == 0 ? 8u : 16u;
  }
  note_feature(100000 + reader * 100 + kinds);
  return map;
}

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A PFM map that is taken holds the file's samples as they are stored: after the magic and
// three words, one white-space byte, then the rows bottom to top with the first of each pixel's
// channels kept, in the byte order of the scale's sign (a '-' for little-endian).
void check_pfm_samples(const std::uint8_t* data, std::size_t size, const taken_map& map) {
  const std::size_t channels = data[1] == 'F' ? 3 : 1;
  std::size_t at = 3, scale_at = 0;
  for (int word = 0; word < 3; ++word) {
    while (at < size && is_space(data[at])) ++at;
    scale_at = at;
    while (at < size && !is_space(data[at])) ++at;
  }
  const bool little_endian = data[scale_at] == '-';
  ++at;  // the byte that ends the header
  for (int i = 0; i < map.height; ++i) {
    for (int j = 0; j < map.width; ++j) {
      const std::size_t offset = at + 4 * channels * elems(map.height - 1 - i, map.width, 1) +
                                 4 * channels * static_cast<std::size_t>(j);
      if (offset + 4 > size) std::abort();
      std::uint32_t bits = 0;
      for (int k = 0; k < 4; ++k) {
        const int shift = little_endian ? 8 * k : 8 * (3 - k);
        bits |= std::uint32_t{data[offset + k]} << shift;
      }
      std::uint32_t got = 0;
      std::memcpy(&got, &map.values[elems(i, map.width)] + j, sizeof got);
      if (got != bits) std::abort();
    }
  }
}

void read_pfm(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const taken_map map = read_and_check(
      pfm_reader,
      [&](int* w, int* h, float** p) {
        read_disparity_map_into_float_arr(path.c_str(), 0, w, h, p);
      },
      [](float) { return true; });
  if (map.width != 0) check_pfm_samples(data, size, map);
}

void read_png(const std::string& path) {
  // With the default scale, a stored sample of 1..255 (8 bits) or 1..65535 (16 bits, / 256)
  // gives a disparity above 0 and below 256; a stored 0 is unknown.
  const taken_map png = read_and_check(
      png_reader,
      [&](int* w, int* h, float** p) {
        read_disparity_map_into_float_arr(path.c_str(), 0, w, h, p);
      },
      [](float v) { return std::isinf(v) ? v > 0 : v > 0 && v < 256; });
  const taken_map matcher = read_and_check(
      matcher_reader,
      [&](int* w, int* h, float** p) {
        read_matcher_map_into_float_arr(path.c_str(), kMinDisparity, kMaxDisparity, w, h, p);
      },
      [](float v) { return std::isinf(v) ? v > 0 : v >= kMinDisparity && v <= kMaxDisparity; });
  // Both read the same file with libpng: when both take it, they agree on its size.
  if (png.width != 0 && matcher.width != 0 &&
      (png.width != matcher.width || png.height != matcher.height)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_input_file png_file("png");
  static fuzz_input_file pfm_file("pfm");
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
    std::vector<std::uint8_t> bytes(data, data + size);
    fix_chunk_crcs(&bytes);
    png_file.write(bytes.data(), bytes.size());
    read_png(png_file.path());
  } else {
    pfm_file.write(data, size);
    read_pfm(pfm_file.path(), data, size);
  }
  return 0;
}
