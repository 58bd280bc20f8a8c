// A weighted-median row for any processor: the window's approximate weights one by one.
#define STEREO_ISA portable

#include <cstddef>
#include <cstdint>

#include "algorithms/weighted_median_kernel.h"
#include "algorithms/weighted_median_pixel.h"

namespace STEREO_ISA {

// The row kernel of this instruction set (see weighted_median_kernel.h).
void weighted_median_row_kernel(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row) {
  const int r = job.radius;
  const int w = job.width;
  // Row offsets are clipped so that i + u stays in 0..height - 1: with i = 1, r = 3 and height =
  // 10, u runs from -1 to 3.
  const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
  // Calls f(weight, disparity) for the window of (i, j) in window order.
  auto each_weight = [&](int j, auto f) {
    const std::uint32_t centre = job.guide_arr[static_cast<std::size_t>(i) * w + j];
    const int v0 = j - r < 0 ? -j : -r, v1 = j + r > w - 1 ? w - 1 - j : r;
    for (int u = u0; u <= u1; ++u) {
      const std::size_t start = static_cast<std::size_t>(i + u) * w + j;
      const std::uint32_t* guide = job.guide_arr + start;
      const int* disp = job.disp_arr + start;
      // Moved to the entry for offset 0, so that column[v] also takes the negative offsets down to
      // v0; row_arr is instead indexed by the distance |u|.
      const float* column = job.column_arr + job.max_v;
      const float row_weight = job.row_arr[u < 0 ? -u : u];
      for (int v = v0; v <= v1; ++v) {
        // The squared distance is split between two tables: dc = 200 takes entry 3 of the high one
        // and entry 8 of the low one, as 3 * 64 + 8 = 200.
        const int dc = packed_distance(centre, guide[v]);
        f(((job.color_high_arr[dc >> 6] * job.color_low_arr[dc & 63]) * column[v]) * row_weight,
          disp[v]);
      }
    }
  };
  auto sums = [&](int j, int g) {
    // The last field stays 0 because the terms are added straight into doubles, with no float
    // accumulators whose length would need reporting.
    approximate_sums s{0.0, 0.0, 0.0, 0};
    each_weight(j, [&](double weight, int d) {
      s.total += weight;
      if (d < g) s.below += weight;
      if (d == g) s.at += weight;
    });
    return s;
  };
  auto weights = [&](int j, double* out) {
    // Weights are packed without gaps, row after row, so a window clipped at the border fills
    // fewer entries of out.
    each_weight(j, [&](double weight, int) { *out++ = weight; });
  };
  weighted_median_row(job, i, histo_arr, scratch_arr, out_row, sums, weights);
}

}  // namespace STEREO_ISA

void weighted_median_row_portable(const weighted_median_job& job, int i, double* histo_arr,
                                  double* scratch_arr, int* out_row) {
  portable::weighted_median_row_kernel(job, i, histo_arr, scratch_arr, out_row);
}
