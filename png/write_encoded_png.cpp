// Stores the bytes of an encoded PNG as a file, failing as the PNG writer does.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "util/file_closer.h"
#include "util/image_error.h"

void write_encoded_png(const char* filename, const std::vector<unsigned char>& png_bytes) {
  unique_file fp(std::fopen(filename, "wb"));
  if (!fp) {
    const int error = errno;
    throw image_error(std::string("cannot create output file ") + filename + ": " +
                      std::strerror(error));
  }
  const bool written =
      std::fwrite(png_bytes.data(), 1, png_bytes.size(), fp.get()) == png_bytes.size();
  // A full disk may show only when the last buffered bytes are flushed.
  std::FILE* f = fp.release();
  const bool write_failed = !written || std::ferror(f) != 0;
  if (std::fclose(f) != 0 || write_failed) {
    throw image_error(std::string("cannot write PNG file ") + filename);
  }
}
