// A reduced copy of packed colours: the rounded mean of each block of factor x factor pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/disparity_range.h"
#include "util/c_array.h"

// Sums one row of blocks at a time, three channel totals per output pixel, reading the source row
// by row. The divisions round down, so leftover columns and rows are dropped: width 7 with factor
// 2 gives 3 columns and column 6 is never read. factor must be at least 1.
void shrink_packed_colors(int width, int height, const std::uint32_t* rgb_arr, int factor,
                           std::uint32_t* out_arr) {
  const int out_width = width / factor, out_height = height / factor;
  const std::uint32_t count = static_cast<std::uint32_t>(factor) * factor;
  std::vector<std::uint32_t> sums(elems(out_width, 3));
  for (int oi = 0; oi < out_height; ++oi) {
    sums.assign(sums.size(), 0);
    for (int i = oi * factor; i < (oi + 1) * factor; ++i) {
      const std::uint32_t* row = rgb_arr + elems(i, width);
      for (int oj = 0; oj < out_width; ++oj) {
        std::uint32_t* s = &sums[elems(oj, 3)];
        for (int j = oj * factor; j < (oj + 1) * factor; ++j) {
          const std::uint32_t c = row[j];
          s[0] += c & 0xff;
          s[1] += (c >> 8) & 0xff;
          s[2] += (c >> 16) & 0xff;
        }
      }
    }
    std::uint32_t* out = out_arr + elems(oi, out_width);
    for (int oj = 0; oj < out_width; ++oj) {
      const std::uint32_t* s = &sums[elems(oj, 3)];
      // Adding count / 2 rounds halves up: with factor 2, a sum of 10 gives (10 + 2) / 4 = 3. Bits
      // 24 to 31 stay zero.
      out[oj] = (s[0] + count / 2) / count | ((s[1] + count / 2) / count) << 8 |
                ((s[2] + count / 2) / count) << 16;
    }
  }
}
