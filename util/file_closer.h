// An owner for a FILE* from fopen, closed with fclose.
#ifndef UTIL_FILE_CLOSER_H
#define UTIL_FILE_CLOSER_H

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

using unique_file = std::unique_ptr<std::FILE, FileCloser>;

#endif  // UTIL_FILE_CLOSER_H
