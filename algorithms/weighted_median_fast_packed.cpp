// One weighted-median pass over a packed guide: rows shared by the pool's workers, the bilateral
// weights from a table.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "algorithms/fast.h"
#include "algorithms/weighted_median_kernel.h"
#include "util/page_memory.h"
#include "util/thread_pool.h"

void weighted_median_fast_packed(int width, int height, const std::uint32_t* guide_arr,
                                 const int* disp_arr, const int* occ_arr, int min_d, int max_d,
                                 int radius, double sigma_space, double sigma_color, int* out_arr,
                                 thread_pool& pool, const weighted_median_options& options) {
  if (width <= 0 || height <= 0) return;
  const long long table_entries = options.table_entries;
  bilateral_weight_table* weights = options.weights;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  const long long bins = static_cast<long long>(max_d) - min_d + 1;
  weighted_median_job job{};
  job.width = width;
  job.height = height;
  job.radius = radius;
  job.min_d = min_d;
  job.disp_arr = disp_arr;
  job.occ_arr = occ_arr;
  job.sigma_space = sigma_space;
  job.sigma_color = sigma_color;

  job.guide_arr = guide_arr;
  // The largest colour distance the guide can produce. Six plain reductions, which the compiler
  // vectorises.
  std::uint32_t lo0 = 255, lo1 = 255, lo2 = 255, hi0 = 0, hi1 = 0, hi2 = 0;
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint32_t v0 = guide_arr[p] & 255u, v1 = (guide_arr[p] >> 8) & 255u,
                        v2 = (guide_arr[p] >> 16) & 255u;
    lo0 = std::min(lo0, v0);
    lo1 = std::min(lo1, v1);
    lo2 = std::min(lo2, v2);
    hi0 = std::max(hi0, v0);
    hi1 = std::max(hi1, v1);
    hi2 = std::max(hi2, v2);
  }
  const int lo[3] = {static_cast<int>(lo0), static_cast<int>(lo1), static_cast<int>(lo2)};
  const int hi[3] = {static_cast<int>(hi0), static_cast<int>(hi1), static_cast<int>(hi2)};
  long long dc_max = 0;
  for (int c = 0; c < 3; ++c) dc_max += static_cast<long long>(hi[c] - lo[c]) * (hi[c] - lo[c]);

  // One slot per squared distance u^2 + v^2 of the offsets that fit the image.
  const int max_u = std::min(radius, height - 1);
  job.max_v = std::min(radius, width - 1);
  std::vector<int> ds_values;
  for (int u = 0; u <= max_u; ++u) {
    for (int v = 0; v <= job.max_v; ++v) ds_values.push_back(u * u + v * v);
  }
  std::sort(ds_values.begin(), ds_values.end());
  ds_values.erase(std::unique(ds_values.begin(), ds_values.end()), ds_values.end());
  const int slots = static_cast<int>(ds_values.size());
  job.slots = slots;
  const int line = 2 * job.max_v + 1;
  std::vector<int> slot(static_cast<std::size_t>(max_u + 1) * line);
  for (int u = 0; u <= max_u; ++u) {
    for (int v = -job.max_v; v <= job.max_v; ++v) {
      slot[static_cast<std::size_t>(u) * line + (v + job.max_v)] = static_cast<int>(
          std::lower_bound(ds_values.begin(), ds_values.end(), u * u + v * v) - ds_values.begin());
    }
  }
  job.slot_arr = slot.data();

  // The table: every colour distance up to dc_limit, for every slot, each colour distance's row
  // filled by the first thread that needs it (see exact_weight).
  const long long limit = std::min(dc_max, table_entries / slots - 1);
  job.dc_limit = static_cast<int>(std::max(-1LL, limit));
  const std::size_t entries = static_cast<std::size_t>(job.dc_limit + 1) * slots;
  // The caller's table serves, with the rows it has, when it was made for the same sigmas (bit
  // for bit), slots and colour distance limit; otherwise it is made anew, into the caller's table
  // or one of our own.
  bilateral_weight_table own;
  bilateral_weight_table* kept = weights != nullptr ? weights : &own;
  const bool reused = kept->weights.size() == entries &&
                      std::memcmp(&kept->sigma_space, &sigma_space, sizeof sigma_space) == 0 &&
                      std::memcmp(&kept->sigma_color, &sigma_color, sizeof sigma_color) == 0 &&
                      kept->dc_limit == job.dc_limit && kept->ds_values == ds_values;
  if (!reused) {
    // No slot list matches an empty one: the table serves no pass until it is made.
    kept->ds_values.clear();
    kept->filled =
        std::make_unique<std::atomic<unsigned char>[]>(static_cast<std::size_t>(job.dc_limit + 1));
    // Only the rows that some exact weight needs are ever written: their pages come when they are.
    kept->weights.reset(entries, false, false);
    kept->sigma_space = sigma_space;
    kept->sigma_color = sigma_color;
    kept->dc_limit = job.dc_limit;
    kept->ds_values = ds_values;
  }
  job.weight_arr = kept->weights.data();
  job.filled_arr = kept->filled.get();
  job.ds_arr = kept->ds_values.data();

  // The runs of equal disparities along each row.
  page_array<int> run(n);
  job.run_arr = run.data();
  // With both squared sigmas above 0 no weight is a NaN and the centre's is exp(-0) = 1.
  job.one_disparity_is_median = sigma_color * sigma_color > 0.0 && sigma_space * sigma_space > 0.0;

  // The factors of the approximate weights, small enough to stay in the first-level cache.
  job.approximate = options.approximate && job.one_disparity_is_median;
  approximate_weight_factors factors;
  make_approximate_weight_factors(sigma_space, sigma_color, static_cast<int>(dc_max), max_u,
                                  job.max_v, &factors);
  job.color_high_arr = factors.color_high.data();
  job.color_low_arr = factors.color_low;
  job.color_top_arr = factors.color_top;
  job.color_mid_arr = factors.color_mid;
  job.column_arr = factors.column.data();
  job.row_arr = factors.row.data();

  // A kernel this processor does not run gives way to the portable one.
  const median_row_kernel kernel = options.kernel.value_or(best_median_row_kernel());
  const median_row_kernel row_kernel =
      median_row_kernel_supported(kernel) ? kernel : median_row_kernel::portable;
  pool.parallel_for(
      row_bands(height, 64),
      [&](int, std::size_t band) {
        for (int i = band_first_row(band, 64); i < band_end_row(band, 64, height); ++i) {
          const int* d = disp_arr + static_cast<std::size_t>(i) * width;
          int* out = run.data() + static_cast<std::size_t>(i) * width;
          out[width - 1] = 1;
          for (int j = width - 2; j >= 0; --j) out[j] = d[j] == d[j + 1] ? out[j + 1] + 1 : 1;
        }
      },
      options.stop);
  // Each worker's histogram and window scratch, made when it first takes a row.
  struct row_scratch {
    std::vector<double> histo, window;
  };
  std::vector<row_scratch> scratch(static_cast<std::size_t>(pool.workers()));
  const row_hook* on_row = options.on_row;
  pool.parallel_for(
      static_cast<std::size_t>(height),
      [&](int worker, std::size_t row) {
        row_scratch& mine = scratch[static_cast<std::size_t>(worker)];
        if (mine.window.empty()) {
          mine.histo.assign(static_cast<std::size_t>(bins), 0.0);
          mine.window.assign(static_cast<std::size_t>(2 * max_u + 1) * line + 16, 0.0);
        }
        const int i = static_cast<int>(row);
        int* out_row = out_arr + static_cast<std::size_t>(i) * width;
        switch (row_kernel) {
          case median_row_kernel::avx512:
            weighted_median_row_avx512(job, i, mine.histo.data(), mine.window.data(), out_row);
            break;
          case median_row_kernel::avx2:
            weighted_median_row_avx2(job, i, mine.histo.data(), mine.window.data(), out_row);
            break;
          default:
            weighted_median_row_portable(job, i, mine.histo.data(), mine.window.data(), out_row);
            break;
        }
        if (on_row != nullptr && *on_row) (*on_row)(i, out_row);
        advance_progress(options.progress, 1);
      },
      options.stop);
}
