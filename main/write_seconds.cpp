// Middlebury's time file: a run's seconds on one line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "main/image_pair_run.h"
#include "util/file_closer.h"
#include "util/image_error.h"

// Writes the seconds with three decimals and throws if opening, printing or closing fails.
void write_seconds(const std::string& name, double seconds) {
  unique_file fp(std::fopen(name.c_str(), "w"));
  // Closing can report a failed flush; release keeps unique_file from closing again.
  if (!fp || std::fprintf(fp.get(), "%.3f\n", seconds) < 0 || std::fclose(fp.release()) != 0) {
    const int error = errno;
    throw image_error("cannot write " + name + ": " + std::strerror(error));
  }
}
