// Fuzz target: the JPEG reader, reached through the extension dispatch (load_rgb_image and
// load_image on a .jpg file).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_input_file file("jpg");
  file.write(data, size);
  load_both_ways(file.path());
  return 0;
}
