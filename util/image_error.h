// The failure of an image read or write: a message that names the file.
#ifndef UTIL_IMAGE_ERROR_H
#define UTIL_IMAGE_ERROR_H

#include <stdexcept>
#include <string>

// Thrown by the format readers and writers when a file cannot be opened, decoded, created or
// completely written, or when its size does not fit the int-indexed arrays. The drivers catch
// it, print what() on standard error and end with exit status 1.
class image_error : public std::runtime_error {
 public:
  explicit image_error(const std::string& message) : std::runtime_error(message) {}
};

#endif  // UTIL_IMAGE_ERROR_H
