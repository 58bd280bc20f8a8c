// The 3 x 3 median of each byte channel of a packed image at once: inside the image a selection
// network of byte minima and maxima over the row's bytes, which the compiler turns into vector
// instructions; at the border the clipped window of each channel, sorted.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "algorithms/fast.h"
#include "algorithms/median_of_9.h"
#include "util/thread_pool.h"

namespace {

using median_network::median_of_9;

// Pixel (i, j) with each channel the median of its window clamped to the image, the upper middle
// value for an even count.
std::uint32_t clipped_median(int width, int height, const std::uint32_t* in_arr, int i, int j) {
  std::uint32_t result = 0;
  for (int c = 0; c < 4; ++c) {
    int values[9];
    int k = 0;
    for (int u = -1; u <= 1; ++u) {
      for (int v = -1; v <= 1; ++v) {
        const int ii = i + u;
        const int jj = j + v;
        if (ii < 0 || ii > height - 1 || jj < 0 || jj > width - 1) continue;
        values[k++] =
            static_cast<int>(in_arr[static_cast<std::size_t>(ii) * width + jj] >> (8 * c) & 0xffu);
      }
    }
    result |= static_cast<std::uint32_t>(median_network::middle_of(values, k)) << (8 * c);
  }
  return result;
}

}  // namespace

void median_3x3_fast_packed(int width, int height, const std::uint32_t* in_arr,
                            std::uint32_t* out_arr, thread_pool& pool) {
  if (width <= 0 || height <= 0) return;
  // Bands of rows, each written by the thread that takes it.
  pool.parallel_for(row_bands(height, 32), [&](int, std::size_t band) {
    const int first = band_first_row(band, 32), last = band_end_row(band, 32, height);
    for (int i = first; i < last; ++i) {
      std::uint32_t* out = out_arr + static_cast<std::size_t>(i) * width;
      if (i == 0 || i == height - 1 || width < 3) {
        for (int j = 0; j < width; ++j) out[j] = clipped_median(width, height, in_arr, i, j);
        continue;
      }
      // Byte k of a row is channel k % 4 of pixel k / 4: its neighbours are bytes k - 4 and
      // k + 4.
      const auto* a =
          reinterpret_cast<const std::uint8_t*>(in_arr + static_cast<std::size_t>(i - 1) * width);
      const std::uint8_t* b = a + 4 * static_cast<std::size_t>(width);
      const std::uint8_t* c = b + 4 * static_cast<std::size_t>(width);
      auto* o = reinterpret_cast<std::uint8_t*>(out);
      const std::size_t end = 4 * (static_cast<std::size_t>(width) - 1);
      for (std::size_t k = 4; k < end; ++k) {
        o[k] = median_of_9(a[k - 4], a[k], a[k + 4], b[k - 4], b[k], b[k + 4], c[k - 4], c[k],
                           c[k + 4]);
      }
      out[0] = clipped_median(width, height, in_arr, i, 0);
      out[width - 1] = clipped_median(width, height, in_arr, i, width - 1);
    }
  });
}
