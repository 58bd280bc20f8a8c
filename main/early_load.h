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

#include "util/c_array.h"
#include "util/threads.h"

class early_load {
 public:
  // gray: load as a gray image array (load_image), else RGB (load_rgb_image). ahead: whether
  // to decode ahead at all. run_bytes_per_pixel: the memory a run needs per pixel; a file
  // announcing more pixels than that allows is not decoded ahead. packed: an RGB image is
  // decoded into packed colours, for take_packed.
  early_load(std::string filename, bool gray, bool ahead, std::uint64_t run_bytes_per_pixel,
             bool packed = false);
  // Waits for a decode still running.
  ~early_load();
  early_load(const early_load&) = delete;
  early_load& operator=(const early_load&) = delete;

  // The image, with the contract of load_rgb_image / load_image.
  int load(int** pimage_arr, int* pwidth, int* pheight);
  // With packed: the image as colours R | G << 8 | B << 16, one word a pixel, when a PNG or JPEG
  // file decodes without a message (decoded now if not ahead). False: load() loads it the usual
  // way, with every message in its place.
  bool take_packed(c_array<std::uint32_t>* colours, int* pwidth, int* pheight);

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
  c_array<std::uint32_t> colours_;
  int width_ = 0, height_ = 0;
  // The decode ahead. Declared last: it is joined before anything it fills goes.
  thread_group decoder_;
  bool ahead_ = false;
};

#endif  // MAIN_EARLY_LOAD_H
