// stereo::load_rgb: an image file read by the programs' readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/api.h"
#include "main/image_io.h"
#include "stereo_toolkit/stereo.h"
#include "util/c_array.h"
#include "util/image_error.h"

namespace stereo {

rgb_image load_rgb(const std::string& path) {
  std::string name = path;  // the readers take a char*
  if (name.find('\0') != std::string::npos) {
    throw file_error("the file name holds a NUL byte");
  }
  // Refused here, where the programs print it, so that nothing is printed.
  if (format_of_filename(name.c_str()) == image_format::none) {
    throw file_error(unrecognized_extension_text(name.c_str()));
  }
  int* raw = nullptr;
  int width = 0, height = 0;
  try {
    load_rgb_image(name.data(), &raw, &width, &height);
  } catch (const image_error& e) {
    throw file_error(e.what());
  }
  const c_array<int> samples(raw);
  rgb_image image{width, height, std::vector<std::uint8_t>(elems(width, height, 3))};
  // The readers deliver samples of 0..255 only.
  for (std::size_t k = 0; k < image.data.size(); ++k) {
    image.data[k] = static_cast<std::uint8_t>(samples[k]);
  }
  return image;
}

}  // namespace stereo
