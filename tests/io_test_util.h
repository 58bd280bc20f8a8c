// Helpers shared by the image format tests: scratch files, raw bytes and caught failures.
#ifndef TESTS_IO_TEST_UTIL_H
#define TESTS_IO_TEST_UTIL_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/image_error.h"

using Bytes = std::vector<unsigned char>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Element count of a w x h image with k values per pixel.
inline std::size_t Count(int w, int h, int k = 1) { return static_cast<std::size_t>(w) * h * k; }

inline bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// /dev/full, where every write fails with "no space left", when it is the real device.
inline bool IsCharacterDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The message of the image_error that f throws, or a marker when it throws none.
template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const image_error& e) {
    return e.what();
  }
  return "<no image_error thrown>";
}

#endif  // TESTS_IO_TEST_UTIL_H
