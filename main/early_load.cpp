// Decodes a PNG or JPEG image on its own thread ahead of its turn; see early_load.h.
#include "main/early_load.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "jpeg/jpeg_io.h"
#include "main/image_io.h"
#include "png/png_io.h"
#include "util/file_closer.h"
#include "util/image_memory.h"

namespace {

// The size that the PNG file announces in its header, if it is a regular PNG file at all (a pipe
// or a device is read once, at its turn).
bool announced_png_size(const std::string& filename, std::uint32_t* width, std::uint32_t* height) {
  struct stat st;
  if (stat(filename.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  unique_file fp(std::fopen(filename.c_str(), "rb"));
  unsigned char head[24];
  if (!fp || std::fread(head, 1, sizeof head, fp.get()) != sizeof head) return false;
  static const unsigned char kSignature[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                               0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (int k = 0; k < 16; ++k) {
    if (head[k] != kSignature[k]) return false;
  }
  auto big_endian = [&](int at) {
    return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
           (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
  };
  *width = big_endian(16);
  *height = big_endian(20);
  return true;
}

}  // namespace

early_load::early_load(std::string filename, const early_load_options& options)
    : filename_(std::move(filename)),
      gray_(options.gray),
      packed_(options.packed && !options.gray) {
  const bool ahead = options.ahead;
  if (!ahead && !packed_) return;
  // Two images are decoded at once: only one whose whole run would fit memory.
  max_pixels_ = memory_limit_bytes() / std::max<std::uint64_t>(options.run_bytes_per_pixel, 1);
  const image_format format = format_of_filename(filename_.c_str());
  if (format == image_format::png) {
    std::uint32_t width = 0, height = 0;
    if (!announced_png_size(filename_, &width, &height)) return;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (width == 0 || height == 0 || pixels > max_pixels_) return;
  } else if (format == image_format::jpeg && packed_) {
    // A JPEG file's size is known once its header is read: the decode refuses a larger one.
    struct stat st;
    if (stat(filename_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    jpeg_ = true;
  } else {
    return;
  }
  eligible_ = true;
  if (ahead) {
    decoder_.start([this](std::stop_token) { decode(); });
    ahead_ = true;
  }
}

early_load::~early_load() = default;

void early_load::wait_for_decode() {
  if (!ahead_) return;
  ahead_ = false;
  decoder_.join();  // decode() keeps its own failures
}

void early_load::decode() {
  try {
    int width = 0, height = 0;
    int* pixels = nullptr;
    std::uint32_t* words = nullptr;
    bool spoke = false;
    if (jpeg_) {
      read_jpeg_into_packed_rgb_noting_messages(filename_.c_str(), &width, &height, &words, &spoke,
                                                max_pixels_);
    } else if (packed_) {
      read_png_into_packed_rgb_noting_messages(filename_.c_str(), &width, &height, &words, &spoke);
    } else if (gray_) {
      read_png_into_image_arr_noting_messages(filename_.c_str(), &width, &height, &pixels, &spoke);
    } else {
      read_png_into_rgba_image_arr_noting_messages(filename_.c_str(), &width, &height, &pixels,
                                                   nullptr, &spoke);
    }
    c_array<int> image(pixels);
    c_array<std::uint32_t> colors(words);
    if (spoke) return;
    image_ = std::move(image);
    colors_ = std::move(colors);
    width_ = width;
    height_ = height;
    clean_ = true;
  } catch (const std::exception&) {
    // Any failure is met again, and reported, by the load at its turn.
  }
}

bool early_load::take_packed(c_array<std::uint32_t>* colors, int* pwidth, int* pheight) {
  if (!packed_ || !eligible_) return false;
  if (ahead_) {
    wait_for_decode();
  } else if (!clean_) {
    decode();
  }
  // Decoded once: a failed decode is not tried again here, load() meets it.
  eligible_ = false;
  if (!clean_) return false;
  *colors = std::move(colors_);
  *pwidth = width_;
  *pheight = height_;
  clean_ = false;
  return true;
}

int early_load::load(int** pimage_arr, int* pwidth, int* pheight) {
  wait_for_decode();
  if (clean_ && !packed_) {
    *pimage_arr = image_.release();
    *pwidth = width_;
    *pheight = height_;
    clean_ = false;
    return 0;
  }
  std::string name = filename_;
  return gray_ ? load_image(name.data(), pimage_arr, pwidth, pheight)
               : load_rgb_image(name.data(), pimage_arr, pwidth, pheight);
}
