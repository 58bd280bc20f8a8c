// Loading an image ahead of its turn. A PNG file (or a JPEG file, for packed colours) is decoded
// on a thread of its own from the start, while the caller loads something else; that decode
// keeps libpng's or libjpeg's messages to itself. At its turn, load() hands over the decoded
// arrays when the decode met no message and no failure, and otherwise loads the file again the
// usual way (load_rgb_image or load_image), so that every message appears exactly where an
// in-order load prints it. Files of other formats, and files whose size would not fit a run,
// are simply loaded at their turn.
#ifndef MAIN_EARLY_LOAD_H
#define MAIN_EARLY_LOAD_H

#include <cstdint>
#include <string>

#include "pipeline/background_job.h"
#include "util/c_array.h"

// How an image is loaded: early_load(name, {.ahead = threads > 1, .run_bytes_per_pixel = ...}).
struct early_load_options {
  // Load as a gray image array (load_image), else RGB (load_rgb_image).
  bool gray = false;
  // Decode on a thread of its own from the start, instead of at the image's turn.
  bool ahead = false;
  // An RGB image is decoded into packed colours, for take_packed.
  bool packed = false;
  // The memory the run needs per pixel: a file announcing more pixels than memory allows for
  // such a run is not decoded ahead.
  std::uint64_t run_bytes_per_pixel = 1;
};

class early_load {
 public:
  early_load(std::string filename, const early_load_options& options);
  // Waits for a decode still running.
  ~early_load();
  early_load(const early_load&) = delete;
  early_load& operator=(const early_load&) = delete;

  // The image, with the contract of load_rgb_image / load_image.
  int load(int** pimage_arr, int* pwidth, int* pheight);
  // With packed: the image as colours R | G << 8 | B << 16, one word a pixel, when a PNG or JPEG
  // file decodes without a message (decoded now if not ahead). False: load() loads it the usual
  // way, with every message in its place.
  bool take_packed(c_array<std::uint32_t>* colors, int* pwidth, int* pheight);

 private:
  void decode();
  void wait_for_decode();

  std::string filename_;
  bool gray_;
  bool packed_;
  bool eligible_ = false;         // a PNG file whose announced size fits a run, or a JPEG file
  bool jpeg_ = false;             // a JPEG file, decoded into packed colours
  std::uint64_t max_pixels_ = 0;  // the most pixels of an image whose run fits memory
  bool clean_ = false;            // the decode succeeded without a message
  c_array<int> image_;
  c_array<std::uint32_t> colors_;
  int width_ = 0, height_ = 0;
  bool ahead_ = false;
  // The decode ahead. Declared last: it is joined before anything it fills goes.
  background_job decoder_;
};

#endif  // MAIN_EARLY_LOAD_H
