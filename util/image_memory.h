// The checks that keep a reader from committing memory to an image that the machine, or the
// file itself, cannot hold. Each runs before the reader allocates the image.
#ifndef UTIL_IMAGE_MEMORY_H
#define UTIL_IMAGE_MEMORY_H

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/image_error.h"

// The memory that one run may give to images, in bytes: the machine's physical memory, or
// STEREO_MEMORY_MB mebibytes when that environment variable holds a positive integer.
inline std::uint64_t memory_limit_bytes() {
  if (const char* text = std::getenv("STEREO_MEMORY_MB"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long mebibytes = std::strtoull(text, &end, 10);
    if (errno == 0 && *end == '\0' && mebibytes > 0 && mebibytes < (1ull << 43)) {
      return mebibytes << 20;
    }
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

inline std::string mebibytes_text(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// Throws image_error naming the file when reading a width x height image takes `needed` bytes,
// more than memory_limit_bytes(): the reader's peak, its decoding buffers and the arrays it
// returns.
inline void check_image_memory_bytes(const char* filename, std::int64_t width,
                                     std::int64_t height, std::uint64_t needed) {
  const std::uint64_t limit = memory_limit_bytes();
  if (needed > limit) {
    throw image_error(std::string(filename) + ": reading the " + std::to_string(width) + " x " +
                      std::to_string(height) + " image it announces needs " +
                      mebibytes_text(needed) + " of memory, more than the " +
                      mebibytes_text(limit) + " available");
  }
}

// The same check for a reader that takes bytes_per_pixel bytes for each pixel.
inline void check_image_memory(const char* filename, std::int64_t width, std::int64_t height,
                               std::uint64_t bytes_per_pixel) {
  check_image_memory_bytes(
      filename, width, height,
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * bytes_per_pixel);
}

// Throws image_error naming the file when file_bytes bytes, expanded at most max_ratio times
// by the file's compression, cannot hold the data_bytes bytes of image data that a
// width x height image needs: the file is cut short or lies about the size.
inline void check_image_data(const char* filename, std::int64_t width, std::int64_t height,
                             std::uint64_t data_bytes, std::uint64_t file_bytes,
                             std::uint64_t max_ratio) {
  if (file_bytes >= data_bytes / max_ratio + (data_bytes % max_ratio != 0 ? 1 : 0)) return;
  throw image_error(std::string(filename) + ": the file (" + std::to_string(file_bytes) +
                    " bytes) is too short to hold the " + std::to_string(width) + " x " +
                    std::to_string(height) + " image it announces");
}

// A run's check, made as soon as the size of its images is known and before any stage runs: a
// run that holds bytes_per_pixel bytes for each of width x height pixels must fit
// memory_limit_bytes(). Returns the refusal (the text after "Error: "), or an empty string.
inline std::string run_memory_fault(int width, int height, std::uint64_t bytes_per_pixel) {
  const std::uint64_t needed =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * bytes_per_pixel;
  const std::uint64_t limit = memory_limit_bytes();
  if (needed <= limit) return "";
  return "a run on " + std::to_string(width) + " x " + std::to_string(height) +
         " images needs about " + mebibytes_text(needed) + " of memory, more than the " +
         mebibytes_text(limit) + " available";
}

// The drivers' form: prints the refusal as one line on standard output and returns false.
inline bool run_fits_memory(int width, int height, std::uint64_t bytes_per_pixel) {
  const std::string fault = run_memory_fault(width, height, bytes_per_pixel);
  if (fault.empty()) return true;
  std::printf("Error: %s\n", fault.c_str());
  return false;
}

#endif  // UTIL_IMAGE_MEMORY_H
