// Shared by the parameter-file fuzz targets: the input becomes an in-memory stream.
#ifndef FUZZ_FUZZ_PARAMETERS_H
#define FUZZ_FUZZ_PARAMETERS_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The echo and refusal lines go to standard output: discard them once, at start.
inline void discard_standard_output() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// Runs read(fp, file_name, p) on a stream over the input bytes; returns what read returned.
template <typename Parameters, typename Read>
bool read_from_bytes(const std::uint8_t* data, std::size_t size, const char* file_name, Read read,
                     Parameters* p) {
  // fmemopen does not take an empty buffer everywhere: give it one byte it may not read.
  static char empty[1] = {0};
  void* buffer = empty;
  if (size > 0) buffer = const_cast<std::uint8_t*>(data);
  std::FILE* fp = fmemopen(buffer, size, "r");
  if (fp == nullptr) std::abort();
  const bool taken = read(fp, file_name, p);
  std::fclose(fp);
  return taken;
}

// A file name entry: one non-empty word without white space or NUL bytes.
inline bool plain_word(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      return false;
    }
  }
  return true;
}

// A radius that a run takes: 0 or more, and its window (2 radius + 1)^2 fits an int.
inline bool radius_ok(int radius) {
  return radius >= 0 &&
         (2 * static_cast<long long>(radius) + 1) * (2 * static_cast<long long>(radius) + 1) <=
             INT_MAX;
}

// A sigma that a run takes: its square is finite and not zero.
inline bool sigma_ok(double sigma) {
  const double square = sigma * sigma;
  return square != 0.0 && std::isfinite(square);
}

#endif  // FUZZ_FUZZ_PARAMETERS_H
