// Fuzz target: the TIFF reader, reached through the extension dispatch (load_rgb_image and
// load_image on a .tif file).
#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_image_file.h"

namespace {

// libtiff warns and complains about every odd tag of a mutated file. Its messages are not
// printed; each message site counts as a feature instead.
void note_message(const char* module, const char* format, va_list) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char* c = format; c != nullptr && *c != '\0'; ++c) {
    h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  }
  note_feature(h ^ (module != nullptr ? static_cast<unsigned char>(module[0]) : 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TIFFSetWarningHandler(note_message);
  TIFFSetErrorHandler(note_message);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_input_file file("tif");
  file.write(data, size);
  load_both_ways(file.path());
  return 0;
}
