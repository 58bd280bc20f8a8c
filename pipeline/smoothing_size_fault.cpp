// Refuses a reference image and disparity map of different sizes.
#include <string>

#include "pipeline/pipeline.h"

// Returns an empty string when width and height both match, otherwise a message giving both names
// and sizes, so the caller tests for emptiness; equal areas such as 4 x 6 and 6 x 4 still fail.
std::string smoothing_size_fault(const std::string& image_name, int image_width, int image_height,
                                 const std::string& map_name, int width, int height) {
  if (image_width == width && image_height == height) return "";
  return "the reference image (" + image_name + ") is " + std::to_string(image_width) + " x " +
         std::to_string(image_height) + " but the disparity map (" + map_name + ") is " +
         std::to_string(width) + " x " + std::to_string(height) + "; both must have the same size";
}
