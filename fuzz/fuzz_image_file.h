// Shared by the image fuzz targets: an input written to a file whose extension selects the
// reader, then loaded through the extension dispatch as an RGB and as a gray image.
#ifndef FUZZ_FUZZ_IMAGE_FILE_H
#define FUZZ_FUZZ_IMAGE_FILE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/image_io.h"
#include "util/c_array.h"
#include "util/image_error.h"

// A file in a private temporary directory, removed at exit.
class fuzz_input_file {
 public:
  explicit fuzz_input_file(const char* extension) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/stereo_fuzz_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = buffer.data();
    // The readers refuse images that need more than 64 MiB: larger ones only slow the fuzzing
    // down (the refusal itself is tested elsewhere), and libFuzzer stops at 2 GiB.
    setenv("STEREO_MEMORY_MB", "64", 1);
    path_ = dir_ + "/input." + extension;
  }
  fuzz_input_file(const fuzz_input_file&) = delete;
  fuzz_input_file& operator=(const fuzz_input_file&) = delete;
  ~fuzz_input_file() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }

  // Replaces the file's content with the input.
  void write(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) ||
        std::fclose(f) != 0) {
      std::perror(path_.c_str());
      std::abort();
    }
  }

  std::string& path() { return path_; }

 private:
  std::string dir_, path_;
};

// The readers' libraries are not instrumented, so the outcome of a load is fed back to the
// fuzzer as extra features: refused or not, and the order of magnitude of the size.
__attribute__((section("__libfuzzer_extra_counters"),
               used)) inline std::uint8_t fuzz_extra_counters[4096];

inline void note_feature(std::uint64_t feature) {
  feature *= 0x9E3779B97F4A7C15ull;
  std::uint8_t& counter = fuzz_extra_counters[(feature >> 40) % sizeof fuzz_extra_counters];
  if (counter < 255) ++counter;
}

inline int bit_length(int value) {
  int bits = 0;
  for (unsigned v = static_cast<unsigned>(value); v != 0; v >>= 1) ++bits;
  return bits;
}

// Loads the file through both loaders. A refusal (image_error) is an expected outcome; a
// loaded image must have a valid size and samples 0..255.
inline void load_both_ways(std::string& path) {
  using loader = int (*)(char*, int**, int*, int*);
  const struct {
    loader load;
    int samples;
  } loaders[] = {{load_rgb_image, 3}, {load_image, 1}};
  for (const auto& l : loaders) {
    int* raw = nullptr;
    int width = 0, height = 0;
    try {
      if (l.load(path.data(), &raw, &width, &height) != 0) std::abort();  // extension known
    } catch (const image_error&) {
      note_feature(1000 + l.samples);
      continue;
    }
    note_feature(l.samples * 10000 + bit_length(width) * 100 + bit_length(height));
    c_array<int> image(raw);
    if (image == nullptr || width <= 0 || height <= 0) std::abort();
    const std::size_t n = elems(width, height, l.samples);
    for (std::size_t k = 0; k < n; ++k) {
      if (image[k] < 0 || image[k] > 255) std::abort();
    }
  }
}

#endif  // FUZZ_FUZZ_IMAGE_FILE_H
