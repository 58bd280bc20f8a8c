// The parts of a weighted-median row kernel that every instruction set shares: the exact weights
// (from the table or afresh), the histogram and its median, and the decision from approximate
// weights with the bound that makes it exact. A row kernel file defines STEREO_ISA (avx512,
// avx2 or portable) before it includes this, and all of it is compiled into that namespace with
// the file's instruction set, so that no copy built for one instruction set can be linked into
// code built for another (and local to the file, in an unnamed namespace inside it).
#ifndef ALGORITHMS_WEIGHTED_MEDIAN_PIXEL_H
#define ALGORITHMS_WEIGHTED_MEDIAN_PIXEL_H

#ifndef STEREO_ISA
#error "a row kernel file defines STEREO_ISA, its instruction set's namespace, before this"
#endif

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "algorithms/algorithms.h"
#include "algorithms/weighted_median_kernel.h"

namespace STEREO_ISA {
namespace {

// Squared colour distance of two packed guide pixels.
inline int packed_distance(std::uint32_t a, std::uint32_t b) {
  const int d0 = static_cast<int>(a & 255u) - static_cast<int>(b & 255u);
  const int d1 = static_cast<int>((a >> 8) & 255u) - static_cast<int>((b >> 8) & 255u);
  const int d2 = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// filled_arr[dc].load(std::memory_order_acquire) through the compiler's own atomic load, which
// std::atomic's load is made of: unoptimised builds would otherwise keep out-of-line copies of
// std::atomic's helpers, built for this file's instruction set.
static_assert(sizeof(std::atomic<unsigned char>) == 1);
inline unsigned char weight_row_state(const std::atomic<unsigned char>* state) {
  return __atomic_load_n(reinterpret_cast<const unsigned char*>(state), __ATOMIC_ACQUIRE);
}

// The exact weight of colour distance dc at an offset of squared distance ds, slot `slot`: from
// the table when its row is filled; a thread that finds the row empty fills it first, one that
// finds it being filled computes the weight afresh.
inline double exact_weight(const weighted_median_job& job, int dc, int ds, int slot) {
  if (dc <= job.dc_limit) {
    unsigned char seen = weight_row_state(job.filled_arr + dc);
    if (seen == 0) seen = fill_weight_row(job, dc);
    if (seen == 2) return job.weight_arr[static_cast<std::size_t>(dc) * job.slots + slot];
  }
  return bilateral_weight(dc, ds, job.sigma_space, job.sigma_color);
}

// The exact weights of the window of (i, j), in window order.
inline void exact_weights(const weighted_median_job& job, int i, int j, double* weights) {
  const int r = job.radius;
  const int w = job.width;
  const int line = 2 * job.max_v + 1;
  const std::uint32_t centre = job.guide_arr[static_cast<std::size_t>(i) * w + j];
  const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
  const int v0 = j - r < 0 ? -j : -r, v1 = j + r > w - 1 ? w - 1 - j : r;
  for (int u = u0; u <= u1; ++u) {
    const std::uint32_t* guide = job.guide_arr + static_cast<std::size_t>(i + u) * w + j;
    const int* slot = job.slot_arr + static_cast<std::size_t>(u < 0 ? -u : u) * line + job.max_v;
    for (int v = v0; v <= v1; ++v) {
      *weights++ = exact_weight(job, packed_distance(centre, guide[v]), u * u + v * v, slot[v]);
    }
  }
}

// Adds the weights of the window of (i, j) (clipped to the image, u outer and v inner) into
// their bins, each bin in window order as weighted_histo adds them; *lowest and *highest get the
// lowest and highest bin used. Bins outside them hold +0.0 and change neither the total nor the
// scan of median_histo.
inline void add_window(const weighted_median_job& job, int i, int j, const double* weights,
                       double* histo_arr, int* lowest, int* highest) {
  const int r = job.radius;
  const int u0 = i - r < 0 ? -i : -r, u1 = i + r > job.height - 1 ? job.height - 1 - i : r;
  const int v0 = j - r < 0 ? -j : -r, v1 = j + r > job.width - 1 ? job.width - 1 - j : r;
  const int count = v1 - v0 + 1;
  int low = INT_MAX, high = -1;
  // Each window row in runs of one disparity: a run adds its weights to its bin in order,
  // keeping the sum in a register.
  for (int u = u0; u <= u1; ++u) {
    const std::size_t start = static_cast<std::size_t>(i + u) * job.width + (j + v0);
    const int* disp = job.disp_arr + start;
    const int* run = job.run_arr + start;
    for (int k = 0; k < count;) {
      const int length = run[k] < count - k ? run[k] : count - k;
      const int b = disp[k] - job.min_d;
      if (b < low) low = b;
      if (b > high) high = b;
      double acc = histo_arr[b];
      for (const double* end = weights + length; weights != end; ++weights) acc += *weights;
      histo_arr[b] = acc;
      k += length;
    }
  }
  *lowest = low;
  *highest = high;
}

// The weighted median bin of pixel (i, j) from the weights of its window, exactly as
// weighted_histo and median_histo find it.
inline int histogram_median(const weighted_median_job& job, int i, int j, const double* weights,
                            double* histo_arr) {
  int lowest = 0, highest = 0;
  add_window(job, i, j, weights, histo_arr, &lowest, &highest);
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

// The median from approximate weights: the margin below makes the decision exact. Why it
// suffices is in docs/weighted_median_bounds.md.

// What the approximate weights of a window give for a guessed median g: the sum of all of them,
// of those whose disparity is below g, and of those equal to g; float_terms is m above, the most
// terms a float accumulator took (0: the sums are in doubles alone).
struct approximate_sums {
  double total;
  double below;
  double at;
  int float_terms;
};
// The most terms a float accumulator may take before its value goes on in doubles.
constexpr int kMaxFloatTerms = 1024;

// The margin of a window of n pixels whose approximate weights sum to total, float_terms as in
// approximate_sums.
inline double approximate_margin(double total, double n, int float_terms) {
  return total * (n * 0x1p-50 + static_cast<double>(float_terms) * 0x1p-23 + 0x1p-19) +
         n * 0x1p-118;
}

// The bin decided by the approximate weights of the window of (i, j) (window order): the first
// whose running sum reaches low = 0.5 T~ - margin, when that sum also reaches high =
// 0.5 T~ + margin; -1 when they do not decide it.
inline int approximate_histogram_median(const weighted_median_job& job, int i, int j,
                                        const double* weights, double* histo_arr, double low,
                                        double high) {
  int lowest = 0, highest = 0;
  add_window(job, i, j, weights, histo_arr, &lowest, &highest);
  int result = -1;
  double sum = 0.0;
  for (int b = lowest; b <= highest; ++b) {
    sum += histo_arr[b];
    if (sum >= low) {
      if (sum >= high) result = b;
      break;
    }
  }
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
// of its window. A window of a single disparity needs no weights when the sigmas make the
// centre's weight 1: its histogram has one bin, holding at least 1, so the median is that bin.
// With job.approximate, sums_of(j, g) returns the sums of the approximate weights of the window
// for the guess g (the median of the pixel treated before in this row, else the disparity of the
// pixel), and weights_of(j, scratch_arr) writes those weights in window order; the guess, else
// the histogram of the approximate weights, decides the median when it can
// (approximate_margin).
// Otherwise the histogram of the exact weights decides.
template <typename Sums, typename Weights>
inline void weighted_median_row(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row, Sums sums_of,
                                Weights weights_of) {
  const std::size_t row = static_cast<std::size_t>(i) * job.width;
  const int r = job.radius;
  const int rows = (i + r > job.height - 1 ? job.height - 1 - i : r) + (i - r < 0 ? i : r) + 1;
  bool guessed = false;
  int guess = 0;
  for (int j = 0; j < job.width; ++j) {
    if (job.occ_arr != nullptr && job.occ_arr[row + j] == 255) {
      out_row[j] = job.disp_arr[row + j];
      continue;
    }
    if (job.one_disparity_is_median && one_disparity(job, i, j)) {
      out_row[j] = job.disp_arr[row + j];
      continue;
    }
    if (job.approximate) {
      const int g = guessed ? guess : job.disp_arr[row + j];
      const approximate_sums sums = sums_of(j, g);
      const int columns = (j + r > job.width - 1 ? job.width - 1 - j : r) + (j - r < 0 ? j : r) + 1;
      const double margin = approximate_margin(
          sums.total, static_cast<double>(rows) * static_cast<double>(columns), sums.float_terms);
      const double low = 0.5 * sums.total - margin, high = 0.5 * sums.total + margin;
      if (sums.below < low && sums.below + sums.at >= high) {
        out_row[j] = g;
        guessed = true;
        guess = g;
        continue;
      }
      weights_of(j, scratch_arr);
      const int b = approximate_histogram_median(job, i, j, scratch_arr, histo_arr, low, high);
      if (b >= 0) {
        out_row[j] = guess = job.min_d + b;
        guessed = true;
        continue;
      }
    }
    exact_weights(job, i, j, scratch_arr);
    out_row[j] = guess = job.min_d + histogram_median(job, i, j, scratch_arr, histo_arr);
    guessed = true;
  }
}

}  // namespace
}  // namespace STEREO_ISA

#endif  // ALGORITHMS_WEIGHTED_MEDIAN_PIXEL_H
