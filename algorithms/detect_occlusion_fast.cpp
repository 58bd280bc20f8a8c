// The left-right consistency check with its rows shared by the pool's workers.
#include <cstddef>
#include <cstdlib>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/thread_pool.h"

// Each band of 16 rows writes occ_arr only in its own rows and just reads both maps, so the bands
// can run in any order.
void detect_occlusion_fast(int width, int height, const int* disp_arr, const int* disp_other_arr,
                           int min_d, int max_d, int disp_tol, int* occ_arr, thread_pool& pool) {
  if (width <= 0 || height <= 0) return;
  pool.parallel_for(row_bands(height, 16), [&](int, std::size_t band) {
    const int first = band_first_row(band, 16), last = band_end_row(band, 16, height);
    for (int i = first; i < last; ++i) {
      const std::size_t row = static_cast<std::size_t>(i) * width;
      for (int j = 0; j < width; ++j) {
        const int d = disp_arr[row + j];
        if (d < min_d || d > max_d) error_handler("detect_occlusion");
        int occ = 0;
        // Taken in 64 bits because j - d can pass int: j = 5 and d = -2147483647 give 2147483652,
        // which the bounds test turns into 0.
        const long long k = static_cast<long long>(j) - d;
        if (k >= 0 && k <= width - 1) {
          const int d_other = disp_other_arr[row + static_cast<std::size_t>(k)];
          if (d_other < -max_d || d_other > -min_d) error_handler("detect_occlusion");
          // Matching disparities have opposite signs, so they sum to near 0: 7 and -6 give 1,
          // confirmed from disp_tol 1 up.
          if (std::abs(static_cast<long long>(d) + d_other) <= disp_tol) occ = 255;
        }
        occ_arr[row + j] = occ;
      }
    }
  });
}
