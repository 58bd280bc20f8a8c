// Reads a calib.txt file into a calibration.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "depth/depth.h"
#include "util/file_closer.h"

std::string read_calibration(const char* filename, calibration* out) {
  errno = 0;
  unique_file fp(std::fopen(filename, "rb"));
  std::string text;
  if (fp) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, fp.get())) > 0) text.append(buffer, got);
    // A calib.txt holds a few lines: a larger file is not one.
    if (text.size() > (1 << 20)) {
      return std::string("cannot read calibration file ") + filename + ": it is not a calib.txt";
    }
  }
  if (!fp || std::ferror(fp.get())) {
    const int error = errno;
    return std::string("cannot read calibration file ") + filename +
           (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
  }
  return parse_calibration(text, filename, out);
}
