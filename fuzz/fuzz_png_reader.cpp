// Fuzz target: the PNG reader, reached through the extension dispatch (load_rgb_image and
// load_image on a .png file).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_image_file.h"
#include "fuzz/fuzz_png_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_input_file file("png");
  std::vector<std::uint8_t> bytes(data, data + size);
  fix_chunk_crcs(&bytes);
  file.write(bytes.data(), bytes.size());
  load_both_ways(file.path());
  return 0;
}
