// Creates a PNG file and has libpng write it: the file and the write structures around one
// encode call, and the checks that the bytes reached the disk.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "png/png_owners.h"
#include "util/file_closer.h"
#include "util/image_error.h"

void write_png_file(const char* filename,
                    const std::function<void(png_writer*, std::FILE*)>& encode) {
  unique_file fp(std::fopen(filename, "wb"));
  if (!fp) {
    const int error = errno;
    throw image_error(std::string("cannot create output file ") + filename + ": " +
                      std::strerror(error));
  }
  {
    png_writer writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
    if (writer.png == nullptr || writer.info == nullptr) {
      throw image_error(std::string("out of memory writing ") + filename);
    }
    encode(&writer, fp.get());
  }
  // A full disk may show only when the last buffered bytes are flushed.
  std::FILE* f = fp.release();
  const bool write_failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || write_failed) {
    throw image_error(std::string("cannot write PNG file ") + filename);
  }
}
