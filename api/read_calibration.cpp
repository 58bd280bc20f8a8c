// stereo::read_calibration: a Middlebury calib.txt.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/api.h"
#include "depth/depth.h"
#include "stereo_toolkit/stereo.h"
#include "util/file_closer.h"

namespace stereo {

// Reads the whole file into memory, lets parse_calibration interpret the text and copies the
// fields into the public type. A file that cannot be opened or read gives file_error; an oversized
// file gives error.
calibration read_calibration(const std::string& path) {
  // c_str() would end at the NUL, so "a\0b" would open "a".
  if (path.find('\0') != std::string::npos) throw file_error("the file name holds a NUL byte");
  // The file is read here, so that a file that cannot be read is a file_error.
  errno = 0;
  unique_file fp(std::fopen(path.c_str(), "rb"));
  std::string text;
  if (fp) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, fp.get())) > 0) {
      text.append(buffer, got);
      if (text.size() > (1 << 20)) {
        throw error("cannot read calibration file " + path + ": it is not a calib.txt");
      }
    }
  }
  // errno was cleared before fopen, so zero here means no reason is known and the message leaves
  // it out.
  if (!fp || std::ferror(fp.get())) {
    const int failure = errno;
    throw file_error("cannot read calibration file " + path +
                     (failure != 0 ? std::string(": ") + std::strerror(failure) : std::string()));
  }
  ::calibration c;
  stereo_api::refuse_fault(parse_calibration(text, path, &c));
  calibration result;
  result.focal = c.focal;
  result.cx = c.cx;
  result.cy = c.cy;
  result.baseline = c.baseline;
  result.doffs = c.doffs;
  result.ndisp = c.ndisp;
  result.width = c.width;
  result.height = c.height;
  return result;
}

}  // namespace stereo
