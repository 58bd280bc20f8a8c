// The fractional disparities of the pixels a weighted median replaced: the median's position
// within its bin, from the window's weights.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/fast.h"
#include "util/c_array.h"
#include "util/page_memory.h"

// Turns whole-number medians into fractional disparities by finding where half of the window's
// weight falls inside the median's bin. The guide from median_3x3_fast_packed and both weight
// tables are finished before the rows are shared out, and workers only read them. Each row writes
// its own part of value_arr, so rows need no locking. Pixels that are skipped keep whatever
// value_arr already held.
void weighted_median_fractions(int width, int height, const std::uint32_t* rgb_arr,
                               const int* disp_before_arr, const int* occ_arr,
                               const int* disp_after_arr, int min_d, int max_d, int radius,
                               double sigma_space, double sigma_color, double* value_arr,
                               thread_pool& pool) {
  const std::size_t n = elems(width, height);
  page_array<std::uint32_t> guide(n);
  median_3x3_fast_packed(width, height, rgb_arr, guide.data(), pool);
  // exp(-(Dc / sc^2 + Ds / ss^2)) as a product of two tables: a refinement needs no exact weights.
  const int side = 2 * radius + 1;
  std::vector<double> space(static_cast<std::size_t>(side) * side);
  for (int u = -radius; u <= radius; ++u) {
    for (int v = -radius; v <= radius; ++v) {
      space[static_cast<std::size_t>((u + radius) * side + v + radius)] =
          std::exp(-(static_cast<double>(u * u + v * v) / (sigma_space * sigma_space)));
    }
  }
  // Three byte channels differ by at most 3 * 255 * 255 = 195075 in squared distance; the extra
  // entry makes that a valid index, so lookups need no bound check.
  std::vector<double> color(3 * 255 * 255 + 1);
  for (std::size_t dc = 0; dc < color.size(); ++dc) {
    color[dc] = std::exp(-(static_cast<double>(dc) / (sigma_color * sigma_color)));
  }
  auto distance = [](std::uint32_t a, std::uint32_t b) {
    int s = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 255u) - static_cast<int>((b >> shift) & 255u);
      s += d * d;
    }
    return s;
  };
  pool.parallel_for(static_cast<std::size_t>(height), [&](int, std::size_t row) {
    const int i = static_cast<int>(row);
    for (int j = 0; j < width; ++j) {
      const std::size_t p = static_cast<std::size_t>(i) * width + j;
      if (occ_arr[p] == 255) continue;
      const int d = disp_after_arr[p];
      if (d < min_d || d > max_d) continue;
      // The weight below the median's bin, in it, and in all.
      double below = 0, at = 0, total = 0;
      const std::uint32_t centre = guide[p];
      for (int u = std::max(-radius, -i); u <= std::min(radius, height - 1 - i); ++u) {
        const double* space_row = space.data() + static_cast<std::size_t>(u + radius) * side;
        for (int v = std::max(-radius, -j); v <= std::min(radius, width - 1 - j); ++v) {
          const std::size_t q = p + static_cast<std::ptrdiff_t>(u) * width + v;
          const double weight =
              color[static_cast<std::size_t>(distance(centre, guide[q]))] * space_row[v + radius];
          // The weights are binned by the disparities before the median, while d comes from those
          // after it.
          const int e = disp_before_arr[q];
          total += weight;
          if (e < d) below += weight;
          if (e == d) at += weight;
        }
      }
      // Nothing in the window may have held d, or its weights may have underflowed to 0. The
      // negated test also skips a NaN.
      if (!(at > 0)) continue;
      // The bin's weight spread evenly over [d - 0.5, d + 0.5].
      const double fraction = std::clamp((0.5 * total - below) / at, 0.0, 1.0);
      // With d = 7, total = 10, below = 2 and at = 4, the fraction is (5 - 2) / 4 = 0.75 and the
      // result 7.25. The clamp keeps it within half a step of d.
      value_arr[p] = (d - 0.5) + fraction;
    }
  });
}
