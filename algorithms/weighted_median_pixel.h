// The parts of a weighted-median row kernel that every instruction set shares: the weight of one
// window pixel computed afresh, and the histogram and its median from the window's weights.
#ifndef ALGORITHMS_WEIGHTED_MEDIAN_PIXEL_H
#define ALGORITHMS_WEIGHTED_MEDIAN_PIXEL_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "algorithms/kernels.h"

// Local to the including file: a kernel built for one instruction set shares no out-of-line
// copy with a file built for another.
namespace {

// exp(-(dc / sigma_color^2 + ds / sigma_space^2)), formed exactly as weighted_histo forms it.
inline double bilateral_weight(int dc, int ds, double sigma_space, double sigma_color) {
  return std::exp(-(static_cast<double>(dc) / (sigma_color * sigma_color) +
                    static_cast<double>(ds) / (sigma_space * sigma_space)));
}

// Squared colour distance of two packed guide pixels.
inline int packed_distance(std::uint32_t a, std::uint32_t b) {
  const int d0 = static_cast<int>(a & 255u) - static_cast<int>(b & 255u);
  const int d1 = static_cast<int>((a >> 8) & 255u) - static_cast<int>((b >> 8) & 255u);
  const int d2 = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// The weighted median bin of pixel (i, j) from the weights of its window (clipped to the
// image, u outer and v inner). Each bin adds its weights in window order, as weighted_histo
// does. Bins outside the lowest..highest bin used hold +0.0 and change neither the total nor
// the scan of median_histo.
inline int histogram_median(const weighted_median_job& job, int i, int j, const double* weights,
                            double* histo_arr) {
  const int r = job.radius;
  const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
  const int v0 = j - r < 0 ? -j : -r, v1 = j + r > job.width - 1 ? job.width - 1 - j : r;
  const int count = v1 - v0 + 1;
  int lowest = INT_MAX, highest = -1;
  // Each window row in runs of one disparity: a run adds its weights to its bin in order,
  // keeping the sum in a register.
  for (int u = u0; u <= u1; ++u) {
    const std::size_t start = static_cast<std::size_t>(i + u) * job.width + (j + v0);
    const int* disp = job.disp_arr + start;
    const int* run = job.run_arr + start;
    for (int k = 0; k < count;) {
      const int length = run[k] < count - k ? run[k] : count - k;
      const int b = disp[k] - job.min_d;
      if (b < lowest) lowest = b;
      if (b > highest) highest = b;
      double acc = histo_arr[b];
      for (const double* end = weights + length; weights != end; ++weights) acc += *weights;
      histo_arr[b] = acc;
      k += length;
    }
  }
  double total = 0.0;
  for (int b = lowest; b <= highest; ++b) total += histo_arr[b];
  const double half = 0.5 * total;
  if (!(half > 0.0)) error_handler("median_histo");
  int result = -1;
  double sum = 0.0;
  for (int b = lowest; b <= highest; ++b) {
    sum += histo_arr[b];
    if (sum >= half) {
      result = b;
      break;
    }
  }
  if (result < 0) error_handler("median_histo");
  for (int b = lowest; b <= highest; ++b) histo_arr[b] = 0.0;
  return result;
}

// True when every pixel of the window of (i, j) holds the disparity of (i, j).
inline bool one_disparity(const weighted_median_job& job, int i, int j) {
  const int r = job.radius;
  const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
  const int v0 = j - r < 0 ? -j : -r, v1 = j + r > job.width - 1 ? job.width - 1 - j : r;
  const int d = job.disp_arr[static_cast<std::size_t>(i) * job.width + j];
  for (int u = u0; u <= u1; ++u) {
    const std::size_t start = static_cast<std::size_t>(i + u) * job.width + (j + v0);
    if (job.disp_arr[start] != d || job.run_arr[start] < v1 - v0 + 1) return false;
  }
  return true;
}

// Row i: copies the pixels whose occlusion value is 255, and gives every other pixel the median
// of the weights that weights_of(j, scratch_arr) writes for its window. A window of a single
// disparity needs no weights when the sigmas make the centre's weight 1: its histogram has one
// bin, holding at least 1, so the median is that bin.
template <typename Weights>
inline void weighted_median_row(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row, Weights weights_of) {
  const std::size_t row = static_cast<std::size_t>(i) * job.width;
  for (int j = 0; j < job.width; ++j) {
    if (job.occ_arr != nullptr && job.occ_arr[row + j] == 255) {
      out_row[j] = job.disp_arr[row + j];
      continue;
    }
    if (job.one_disparity_is_median && one_disparity(job, i, j)) {
      out_row[j] = job.disp_arr[row + j];
      continue;
    }
    weights_of(j, scratch_arr);
    out_row[j] = job.min_d + histogram_median(job, i, j, scratch_arr, histo_arr);
  }
}

}  // namespace

#endif  // ALGORITHMS_WEIGHTED_MEDIAN_PIXEL_H
