// The row filling of both fill functions with one pass each way per row instead of a search
// from every pixel.
#include <cstddef>
#include <vector>

#include "algorithms/fast.h"
#include "util/thread_pool.h"

void fill_occlusion_fast(int width, int height, int* disp_arr, const int* occ_arr, int empty_value,
                         bool larger_wins, thread_pool& pool) {
  if (width <= 0 || height <= 0) return;
  pool.parallel_for(row_bands(height, 16), [&](int, std::size_t band) {
    const int first = band_first_row(band, 16), last = band_end_row(band, 16, height);
    // right_of[j]: the nearest column right of j whose occlusion value is not 0 (-1: none). The
    // plain functions take a pixel's neighbours as they stand when they reach it, left to
    // right, so the forward pass below reads them in the same state.
    std::vector<int> right_of(static_cast<std::size_t>(width));
    for (int i = first; i < last; ++i) {
      int* disp = disp_arr + static_cast<std::size_t>(i) * width;
      const int* occ = occ_arr + static_cast<std::size_t>(i) * width;
      int next = -1;
      for (int j = width - 1; j >= 0; --j) {
        right_of[static_cast<std::size_t>(j)] = next;
        if (occ[j] != 0) next = j;
      }
      int left = -1;  // the nearest column left of j whose occlusion value is not 0
      for (int j = 0; j < width; ++j) {
        if (occ[j] != 255) {
          const int right = right_of[static_cast<std::size_t>(j)];
          int value;
          if (left >= 0 && right >= 0) {
            value = larger_wins ? (disp[left] > disp[right] ? disp[left] : disp[right])
                                : (disp[left] < disp[right] ? disp[left] : disp[right]);
          } else if (left >= 0) {
            value = disp[left];
          } else if (right >= 0) {
            value = disp[right];
          } else {
            value = empty_value;
          }
          disp[j] = value;
        }
        if (occ[j] != 0) left = j;
      }
    }
  });
}
