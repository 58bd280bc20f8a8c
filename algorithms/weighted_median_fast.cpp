// One weighted-median pass over rows shared by threads, with a table of the bilateral weights.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <thread>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "util/c_array.h"

namespace {

// exp(-(dc / sigma_color^2 + ds / sigma_space^2)), formed exactly as weighted_histo forms it.
inline double bilateral_weight(int dc, int ds, double sigma_space, double sigma_color) {
  return std::exp(-(static_cast<double>(dc) / (sigma_color * sigma_color) +
                    static_cast<double>(ds) / (sigma_space * sigma_space)));
}

struct pass {
  int width, height;
  const int* image_arr;
  const int* disp_arr;
  const int* occ_arr;
  int min_d, bins, radius;
  double sigma_space, sigma_color;
  int* out_arr;
  // Weight table: the weight of colour distance dc (0 .. dc_limit; dc_limit < 0: no table) and
  // window offset (u, v) is table[dc * slots + slot_of[|u| * (max_v + 1) + |v|]], one slot per
  // squared distance; the weights of small colour distances are thus close together. An entry
  // is filled the first time it is needed; +0.0 means not yet (a weight that is really +0.0 is
  // then computed each time, which gives the same value).
  int max_v;
  int dc_limit;
  double* table;
  std::size_t slots;
  std::vector<std::size_t> slot_of;

  double weight(int dc, int u, int v) const {
    if (dc >= 0 && dc <= dc_limit) {
      std::atomic_ref<double> entry(
          table[static_cast<std::size_t>(dc) * slots +
                slot_of[static_cast<std::size_t>(u < 0 ? -u : u) * (max_v + 1) + (v < 0 ? -v : v)]]);
      double w = entry.load(std::memory_order_relaxed);
      if (w == 0.0) {
        w = bilateral_weight(dc, u * u + v * v, sigma_space, sigma_color);
        entry.store(w, std::memory_order_relaxed);
      }
      return w;
    }
    return bilateral_weight(dc, u * u + v * v, sigma_space, sigma_color);
  }

  // The weighted median of pixel (i, j); histo_arr is all zero on entry and on return, and
  // scratch_arr holds one value per window pixel.
  int median_at(int i, int j, double* histo_arr, double* scratch_arr) const {
    const int* centre = image_arr + 3 * (static_cast<std::size_t>(i) * width + j);
    const int c0 = centre[0], c1 = centre[1], c2 = centre[2];
    const int u0 = std::max(-radius, -i), u1 = std::min(radius, height - 1 - i);
    const int v0 = std::max(-radius, -j), v1 = std::min(radius, width - 1 - j);
    const int count = v1 - v0 + 1;
    int lowest = INT_MAX, highest = -1;
    int bin = -1;
    double acc = 0.0;
    // The weights of the whole window first: their table reads do not wait for each other.
    double* w = scratch_arr;
    for (int u = u0; u <= u1; ++u) {
      const int* guide = image_arr + 3 * (static_cast<std::size_t>(i + u) * width + (j + v0));
      for (int k = 0; k < count; ++k) {
        const int* q = guide + 3 * k;
        const int d0 = c0 - q[0], d1 = c1 - q[1], d2 = c2 - q[2];
        *w++ = weight(d0 * d0 + d1 * d1 + d2 * d2, u, v0 + k);
      }
    }
    // Then the bins, in window order (u outer, v inner), so each bin adds its weights in the
    // plain order; a run of equal bins keeps its sum in a register.
    w = scratch_arr;
    for (int u = u0; u <= u1; ++u) {
      const int* disp = disp_arr + static_cast<std::size_t>(i + u) * width + (j + v0);
      for (int k = 0; k < count; ++k) {
        const int b = disp[k] - min_d;
        if (b != bin) {
          if (bin >= 0) histo_arr[bin] = acc;
          bin = b;
          acc = histo_arr[b];
          lowest = std::min(lowest, b);
          highest = std::max(highest, b);
        }
        acc += *w++;
      }
    }
    if (bin >= 0) histo_arr[bin] = acc;
    // Bins outside lowest..highest hold +0.0 and change neither the total nor the scan.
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
};

}  // namespace

void weighted_median_fast(int width, int height, const int* image_arr, const int* disp_arr,
                          const int* occ_arr, int min_d, int max_d, int radius, double sigma_space,
                          double sigma_color, int* out_arr, int threads, long long table_entries) {
  if (width <= 0 || height <= 0) return;
  const long long bins = static_cast<long long>(max_d) - min_d + 1;
  if (bins <= 0 || bins > INT_MAX || radius < 0) {
    // Nothing to gain here: the plain pass, whatever it does with such parameters.
    if (occ_arr != nullptr) {
      weighted_median(width, height, const_cast<int*>(image_arr), const_cast<int*>(disp_arr),
                      const_cast<int*>(occ_arr), min_d, max_d, radius, sigma_space, sigma_color,
                      out_arr);
    } else {
      weighted_median(width, height, const_cast<int*>(image_arr), const_cast<int*>(disp_arr), min_d,
                      max_d, radius, sigma_space, sigma_color, out_arr);
    }
    return;
  }
  const std::size_t n = static_cast<std::size_t>(width) * height;

  pass job{};
  job.width = width;
  job.height = height;
  job.image_arr = image_arr;
  job.disp_arr = disp_arr;
  job.occ_arr = occ_arr;
  job.min_d = min_d;
  job.bins = static_cast<int>(bins);
  job.radius = radius;
  job.sigma_space = sigma_space;
  job.sigma_color = sigma_color;
  job.out_arr = out_arr;

  // The squared distances of the offsets that fit the image, each once.
  const int max_u = std::min(radius, height - 1);
  job.max_v = std::min(radius, width - 1);
  std::vector<int> ds_values;
  for (int u = 0; u <= max_u; ++u) {
    for (int v = 0; v <= job.max_v; ++v) ds_values.push_back(u * u + v * v);
  }
  std::sort(ds_values.begin(), ds_values.end());
  ds_values.erase(std::unique(ds_values.begin(), ds_values.end()), ds_values.end());
  const long long slots = static_cast<long long>(ds_values.size());

  // Colour distances up to the largest that the guide can produce, within the table's size, and
  // a table only when the pass needs more weights than it holds.
  long long dc_max = 0;
  for (int c = 0; c < 3; ++c) {
    int lo = INT_MAX, hi = INT_MIN;
    for (std::size_t p = 0; p < n; ++p) {
      lo = std::min(lo, image_arr[3 * p + c]);
      hi = std::max(hi, image_arr[3 * p + c]);
    }
    const long long span = static_cast<long long>(hi) - lo;
    dc_max += span * span;
  }
  long long dc_limit =
      std::min({dc_max, table_entries / slots - 1, static_cast<long long>(INT_MAX)});
  if (dc_limit < 0) dc_limit = -1;
  job.dc_limit = static_cast<int>(dc_limit);

  // Zero-filled on demand by the system: only the pages that the pass touches take memory.
  c_array<double> table;
  if (dc_limit >= 0) {
    const std::size_t entries = (static_cast<std::size_t>(dc_limit) + 1) * slots;
    // Large pages where the system offers them: the reads are scattered over the table.
    constexpr std::size_t kPage = std::size_t{1} << 21;
    const std::size_t bytes = (entries * sizeof(double) + kPage - 1) / kPage * kPage;
    table.reset(static_cast<double*>(std::aligned_alloc(kPage, bytes)));
    if (!table) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(table.get(), bytes, MADV_HUGEPAGE);
#endif
    std::memset(table.get(), 0, bytes);
    job.table = table.get();
    job.slots = static_cast<std::size_t>(slots);
    job.slot_of.resize(static_cast<std::size_t>(max_u + 1) * (job.max_v + 1));
    for (int u = 0; u <= max_u; ++u) {
      for (int v = 0; v <= job.max_v; ++v) {
        const int ds = u * u + v * v;
        job.slot_of[static_cast<std::size_t>(u) * (job.max_v + 1) + v] = static_cast<std::size_t>(
            std::lower_bound(ds_values.begin(), ds_values.end(), ds) - ds_values.begin());
      }
    }
  }

  const int workers = std::max(1, std::min(threads, height));
  std::atomic<int> next_row{0};
  auto rows = [&]() {
    std::vector<double> histo(static_cast<std::size_t>(job.bins), 0.0);
    std::vector<double> scratch(static_cast<std::size_t>(max_u * 2 + 1) * (job.max_v * 2 + 1));
    for (int i = next_row++; i < height; i = next_row++) {
      for (int j = 0; j < width; ++j) {
        const std::size_t p = static_cast<std::size_t>(i) * width + j;
        if (occ_arr != nullptr && occ_arr[p] == 255) {
          out_arr[p] = disp_arr[p];
        } else {
          out_arr[p] = min_d + job.median_at(i, j, histo.data(), scratch.data());
        }
      }
    }
  };
  if (workers == 1) {
    rows();
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 1; t < workers; ++t) pool.emplace_back(rows);
  rows();
  for (std::thread& th : pool) th.join();
}
