// Loads a pair's two images into the packed colours the stages take, and checks their sizes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "main/early_load.h"
#include "main/image_pair_run.h"
#include "pipeline/pipeline.h"
#include "util/c_array.h"
#include "util/image_memory.h"
#include "util/run_limits.h"

namespace {

// One image's colours: a PNG file decoded straight into them, any other loaded as an image
// array, packed and released. False after a reported failure.
bool load_colors(early_load* image, page_array<std::uint32_t>* rgb, int* width, int* height) {
  c_array<std::uint32_t> colors;
  if (image->take_packed(&colors, width, height)) {
    rgb->adopt(colors.release(), elems(*width, *height));
    return true;
  }
  int* raw = nullptr;
  if (image->load(&raw, width, height) != 0) return false;
  c_array<int> image_arr(raw);
  // The readers deliver samples of 0..255 only.
  if (!pack_colors(*width, *height, image_arr.get(), rgb)) error_handler("pack_colors");
  return true;
}

}  // namespace

// Loads both images and checks their sizes; false after a reported failure. With more than
// one thread, image 2 is decoded while image 1 loads.
bool load_stereo_pair(const tolvane_parameters& p, int threads, stereo_pair* pair) {
  early_load image2(
      p.filename2,
      {.ahead = threads > 1, .packed = true, .run_bytes_per_pixel = kMatchRunBytesPerPixel});
  early_load image1(p.filename1, {.packed = true, .run_bytes_per_pixel = kMatchRunBytesPerPixel});
  int width1 = 0, height1 = 0, width = 0, height = 0;
  if (!load_colors(&image1, &pair->rgb1, &width1, &height1)) return false;
  if (!run_fits_memory(width1, height1, kMatchRunBytesPerPixel)) return false;
  if (!load_colors(&image2, &pair->rgb2, &width, &height)) return false;
  const std::string fault =
      stereo_pair_size_fault(p.filename1, width1, height1, p.filename2, width, height);
  if (!fault.empty()) {
    std::printf("Error: %s\n", fault.c_str());
    return false;
  }
  pair->width = width;
  pair->height = height;
  return true;
}
