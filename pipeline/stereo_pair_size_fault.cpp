// Refuses a stereo pair whose images differ in size or are narrower than 2 columns.
#include <string>

#include "pipeline/pipeline.h"

std::string stereo_pair_size_fault(const std::string& name1, int width1, int height1,
                                   const std::string& name2, int width2, int height2) {
  auto size = [](int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
  };
  if (width1 != width2 || height1 != height2) {
    return "image 1 (" + name1 + ") is " + size(width1, height1) + " but image 2 (" + name2 +
           ") is " + size(width2, height2) + "; both images must have the same size";
  }
  if (width1 < 2) {
    return "the images are " + size(width1, height1) + "; they must be at least 2 columns wide";
  }
  return "";
}
