// Open files: an owner for a FILE* from fopen, closed with fclose, and the size of an open file.
#ifndef UTIL_FILE_CLOSER_H
#define UTIL_FILE_CLOSER_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

using unique_file = std::unique_ptr<std::FILE, FileCloser>;

// The size of an open regular file in bytes (the most it can hold); the largest value when it is
// unknown or the file is not a regular one (a pipe or a device holds what it delivers).
inline std::uint64_t file_size(std::FILE* fp) {
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(st.st_size);
}

#endif  // UTIL_FILE_CLOSER_H
