// Refuses an image whose size the stages cannot index or whose data does not match its size.
#include <cstdint>
#include <string>

#include "api/api.h"
#include "util/image_size.h"

namespace stereo_api {

void check_image(const char* name, const stereo::rgb_image& image) {
  if (!image_size_fits(image.width, image.height)) {
    throw stereo::error(std::string(name) + ": " +
                        unsupported_size_text(image.width, image.height));
  }
  const std::uint64_t samples = 3 * static_cast<std::uint64_t>(image.width) * image.height;
  if (image.data.size() != samples) {
    throw stereo::error(std::string(name) + ": a " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " RGB image holds " +
                        std::to_string(samples) + " samples, not " +
                        std::to_string(image.data.size()));
  }
}

}  // namespace stereo_api
