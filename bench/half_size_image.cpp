// half_size_image: halves an RGB image in both directions for the benchmarks' half-size pair.
// Each output pixel is the mean of a 2 x 2 block of input pixels, per channel, rounded half up:
// (a + b + c + d + 2) / 4. An odd last row or column is dropped, so the output is
// floor(width / 2) x floor(height / 2). Prints both sizes: "1282 x 1110 -> 641 x 555".
//
//   half_size_image <input image> <output image>
#include <cstdio>
#include <exception>
#include <vector>

#include "main/image_io.h"
#include "util/c_array.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: half_size_image input output\n");
    return 2;
  }
  try {
    int* raw = nullptr;
    int w = 0, h = 0;
    if (load_rgb_image(argv[1], &raw, &w, &h) != 0) return 1;
    c_array<int> in(raw);
    const int hw = w / 2, hh = h / 2;
    if (hw == 0 || hh == 0) {
      std::fprintf(stderr, "half_size_image: %s is %d x %d, too small to halve\n", argv[1], w, h);
      return 1;
    }
    std::vector<int> out(elems(hw, hh, 3));
    for (int i = 0; i < hh; ++i) {
      for (int j = 0; j < hw; ++j) {
        const std::size_t top = 3 * (elems(w, 2 * i) + 2 * static_cast<std::size_t>(j));
        const std::size_t bottom = top + 3 * static_cast<std::size_t>(w);
        for (int c = 0; c < 3; ++c) {
          const int sum = in[top + c] + in[top + 3 + c] + in[bottom + c] + in[bottom + 3 + c];
          out[3 * (elems(hw, i) + j) + c] = (sum + 2) / 4;
        }
      }
    }
    if (write_rgb_image(argv[2], out.data(), hw, hh) != 0) return 1;
    std::printf("%d x %d -> %d x %d\n", w, h, hw, hh);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "half_size_image: %s\n", e.what());
    return 1;
  }
}
