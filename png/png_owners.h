// Owners of libpng's read and write structures, destroyed with their owner. They live in the
// caller of the function that holds libpng's setjmp, so that a longjmp skips no destructor.
#ifndef PNG_PNG_OWNERS_H
#define PNG_PNG_OWNERS_H

#include <png.h>

#include <cstdio>
#include <functional>

struct png_reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_reader() = default;
  png_reader(const png_reader&) = delete;
  png_reader& operator=(const png_reader&) = delete;
  ~png_reader() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
  }
};

struct png_writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_writer() = default;
  png_writer(const png_writer&) = delete;
  png_writer& operator=(const png_writer&) = delete;
  ~png_writer() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
};

// Creates filename and calls encode with the write structures and the open file; encode holds
// every png_* call and libpng's setjmp. Throws image_error naming the file when it cannot be
// created or fully written.
void write_png_file(const char* filename,
                    const std::function<void(png_writer*, std::FILE*)>& encode);

#endif  // PNG_PNG_OWNERS_H
