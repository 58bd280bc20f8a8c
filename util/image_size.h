// The size check that every reader and writer makes before it allocates anything.
#ifndef UTIL_IMAGE_SIZE_H
#define UTIL_IMAGE_SIZE_H

#include <climits>
#include <cstdint>
#include <string>

#include "util/image_error.h"

// True when a width x height image is non-empty and 3 x width x height still fits an int,
// so that every array index (including 3 * (i * width + j) + 2) is a valid int.
inline bool image_size_fits(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width > INT_MAX || height > INT_MAX) return false;
  return width * height <= INT_MAX / 3;
}

// Why a width x height image is refused: "image size W x H is not supported (...)".
inline std::string unsupported_size_text(std::int64_t width, std::int64_t height) {
  return "image size " + std::to_string(width) + " x " + std::to_string(height) +
         " is not supported (width and height must be at least 1 and 3 x width x height at "
         "most " +
         std::to_string(INT_MAX) + ")";
}

// Throws image_error naming the file unless image_size_fits(width, height).
inline void check_image_size(const char* filename, std::int64_t width, std::int64_t height) {
  if (!image_size_fits(width, height)) {
    throw image_error(std::string(filename) + ": " + unsupported_size_text(width, height));
  }
}

#endif  // UTIL_IMAGE_SIZE_H
