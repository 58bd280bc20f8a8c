// Owners of libpng's read and write structures, destroyed with their owner. They live in the
// caller of the function that holds libpng's setjmp, so that a longjmp skips no destructor.
#ifndef PNG_PNG_OWNERS_H
#define PNG_PNG_OWNERS_H

#include <png.h>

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

#endif  // PNG_PNG_OWNERS_H
