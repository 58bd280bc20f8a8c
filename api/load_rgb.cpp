// stereo::load_rgb: an image file read by the programs' readers, which print nothing here: what
// they would print on standard error comes with the failure they throw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/api.h"
#include "jpeg/jpeg_io.h"
#include "main/image_io.h"
#include "png/png_io.h"
#include "stereo_toolkit/stereo.h"
#include "tiff/tiff_io.h"
#include "util/c_array.h"
#include "util/image_error.h"

namespace stereo {

rgb_image load_rgb(const std::string& path) {
  const char* name = path.c_str();
  if (path.find('\0') != std::string::npos) {
    throw file_error("the file name holds a NUL byte");
  }
  // Refused here, where the programs print it on standard output.
  const image_format format = format_of_filename(name);
  if (format == image_format::none) {
    throw file_error(unrecognized_extension_text(name));
  }
  int* raw = nullptr;
  int width = 0, height = 0;
  // The lines the programs' read prints before it fails, each with its newline; the warnings of
  // a file that is read all the same are dropped.
  std::string messages;
  try {
    switch (format) {
      case image_format::tiff:
        read_tiff_into_rgb_image_arr_keeping_messages(name, &width, &height, &raw, &messages);
        break;
      case image_format::png:
        read_png_into_rgb_image_arr_keeping_messages(name, &width, &height, &raw, &messages);
        break;
      case image_format::jpeg:
        read_jpeg_into_rgb_image_arr_keeping_messages(name, &width, &height, &raw, &messages);
        break;
      case image_format::none:
        break;
    }
  } catch (const image_error& e) {
    throw file_error(messages + e.what());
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
