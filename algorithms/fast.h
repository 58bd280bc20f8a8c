// Fast versions of the programs' stages, their work shared by the workers of a thread_pool that
// the caller owns: what the programs call. Each function named <plain function>_fast writes
// exactly what the plain function writes, for any number of workers; <plain function>_fast_packed
// does the same on images held packed (one 32-bit word a pixel). Array layouts are those of
// main/image_io.h. The disparity search of both maps is in algorithms/both_disparity_maps_search.h;
// the kernels are in algorithms/search_kernel.h and algorithms/weighted_median_kernel.h.
#ifndef ALGORITHMS_FAST_H
#define ALGORITHMS_FAST_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "util/page_memory.h"
#include "util/progress.h"
#include "util/thread_pool.h"

// --- Public entry points ---
// fill_occlusion_left_right (larger_wins false, empty_value min_d) or fill_occlusion_right_left
// (larger_wins true, empty_value max_d), with the same results in time proportional to the
// image, its rows shared by the pool's workers.
void fill_occlusion_fast(int width, int height, int* disp_arr, const int* occ_arr, int empty_value,
                         bool larger_wins, thread_pool& pool);
// detect_occlusion with its rows shared by the pool's workers: the same map, and the same
// failure (error_handler("detect_occlusion")) where a disparity lies outside its range.
void detect_occlusion_fast(int width, int height, const int* disp_arr, const int* disp_other_arr,
                           int min_d, int max_d, int disp_tol, int* occ_arr, thread_pool& pool);
// normalize_image over [minimum, maximum], with the same results: the values minimum - 1 ..
// maximum from a table made once, any other value by normalize_image itself. For a map scaled
// piece by piece (row after row).
class normalized_levels {
 public:
  normalized_levels(int minimum, int maximum);
  void apply(const int* in_arr, int* out_arr, std::size_t count) const;
  // The levels' low bytes, as a PNG map stores them.
  void apply(const int* in_arr, unsigned char* out_arr, std::size_t count) const;

 private:
  template <typename Level>
  void apply_into(const int* in_arr, Level* out_arr, std::size_t count) const;

  int minimum_, maximum_;
  long long lo_;            // minimum - 1, the table's first value
  std::vector<int> table_;  // empty when the range is too wide for one
};
// normalize_image of count values: normalized_levels(minimum, maximum).apply(...).
void normalize_image_fast(const int* in_arr, int* out_arr, std::size_t count, int minimum,
                          int maximum);
// The same levels' low bytes, as a PNG map stores them.
void normalize_image_fast(const int* in_arr, unsigned char* out_arr, std::size_t count, int minimum,
                          int maximum);

// The bands of `band` rows of an image `height` rows tall, shared out as the items of a loop on
// the pool: their number, and the rows first .. end - 1 of band k.
inline std::size_t row_bands(int height, int band) {
  return height <= 0 ? 0 : static_cast<std::size_t>((height + band - 1) / band);
}
inline int band_first_row(std::size_t k, int band) { return static_cast<int>(k) * band; }
inline int band_end_row(std::size_t k, int band, int height) {
  return std::min(band_first_row(k, band) + band, height);
}

// --- Kernels ---
// The instruction sets a disparity-search kernel is written for; the portable one runs everywhere.
enum class search_kernel { portable, avx2, avx512 };

// True when this processor runs the kernel.
bool search_kernel_supported(search_kernel kernel);
// The fastest kernel this processor runs.
search_kernel best_search_kernel();

// The instruction sets a weighted-median row kernel is written for.
enum class median_row_kernel { portable, avx2, avx512 };
// True when this processor runs the row kernel.
bool median_row_kernel_supported(median_row_kernel kernel);
// The fastest row kernel this processor runs.
median_row_kernel best_median_row_kernel();

// --- Images held packed ---
// Packs an RGB image array's colours, R | G << 8 | B << 16 per pixel, into *out; false, leaving
// *out alone, when a sample is outside 0..255 (the fast stages then take the plain path).
bool pack_colors(int width, int height, const int* rgb_arr, page_array<std::uint32_t>* out);
// The doubled horizontal gradients (width x height) of an image whose colours are packed.
void pack_gradients(int width, int height, const std::uint32_t* rgb_arr, std::int16_t* grad_arr);
// Packed colours back into an RGB image array of 3 width height values.
void unpack_colors(int width, int height, const std::uint32_t* colors, int* rgb_arr);
// The exact bilateral weights of a pass, each colour distance's row computed when a pixel first
// needs it, and kept by their caller for a later pass with the same sigmas, window and colour
// range (tolvane smooths both maps with the same ones). A table serves one pass at a time; two
// callers never share one unknowingly.
struct bilateral_weight_table {
  double sigma_space = 0, sigma_color = 0;
  std::vector<int> ds_values;  // the squared window distances, one slot each
  int dc_limit = -1;           // colour distances 0..dc_limit have a row in the table
  page_array<double> weights;
  // Per colour distance: 0 row not computed, 1 being computed, 2 computed. The rows are filled
  // as the workers come to need them rather than all before the pass: the approximate weights
  // decide nearly every median, so a pass over a photograph needs a few hundred of some ten
  // thousand rows, and filling them all would cost a table's worth of exp() calls per pass.
  std::unique_ptr<std::atomic<unsigned char>[]> filled;
};
// Told of each row of a map as soon as it is complete, from the thread that completed it: the
// row's index and its width values. Rows come in any order, each once.
using row_hook = std::function<void(int row, const int* values)>;
// median(width, height, plane, 1, out) of each of the four byte planes of a packed image (byte c
// of every pixel), all four at once with a sorting network inside the image, its rows shared by
// the pool's workers.
void median_3x3_fast_packed(int width, int height, const std::uint32_t* in_arr,
                            std::uint32_t* out_arr, thread_pool& pool);
// The number of precomputed bilateral weights the smoothing functions use.
constexpr long long kWeightTableEntries = 1LL << 19;
// What a weighted-median pass may be given besides its images and parameters.
struct weighted_median_options {
  progress_meter* progress = nullptr;  // advanced by one unit per row
  // The exact weights, kept for a later pass with the same sigmas, window and colour range.
  bilateral_weight_table* weights = nullptr;
  // When given and set, gets each row of the result as soon as it is complete.
  const row_hook* on_row = nullptr;
  // Once requested, no further row is started and the pass returns as soon as the rows under way
  // have ended; the result is then incomplete.
  std::stop_token stop = {};
  // For tests and benches:
  // Up to this many exact weights are computed once into a table (0: every weight afresh).
  long long table_entries = kWeightTableEntries;
  // The row kernel (one this processor does not run gives way to the portable one); by default
  // the fastest.
  std::optional<median_row_kernel> kernel = {};
  // False: every median from the exact weights, not first from approximate ones (the same
  // results).
  bool approximate = true;
};
// The smoothing of smooth_occlusion_weighted_median (smooth_disparity_weighted_median for a null
// occ_arr) guided by a packed colour image (R | G << 8 | B << 16), its rows shared by the pool's
// workers. Scratch: about 12 bytes a pixel plus a weight table of at most kWeightTableEntries
// doubles.
// For each pixel that the occlusion smoothing replaced (occ_arr not 255), its weighted median
// disp_after_arr as a fractional disparity into value_arr: the median's place within its bin,
// the bin's weight (from disp_before_arr, the map the smoothing read, over its window and with
// its bilateral weights) spread evenly from d - 0.5 to d + 0.5. Other pixels are left as they are.
void weighted_median_fractions(int width, int height, const std::uint32_t* rgb_arr,
                               const int* disp_before_arr, const int* occ_arr,
                               const int* disp_after_arr, int min_d, int max_d, int radius,
                               double sigma_space, double sigma_color, double* value_arr,
                               thread_pool& pool);
void smooth_weighted_median_fast_packed(int width, int height, const std::uint32_t* rgb_arr,
                                        int* disp_arr, int* occ_arr, int min_d, int max_d,
                                        int radius, double sigma_space, double sigma_color,
                                        thread_pool& pool,
                                        const weighted_median_options& options = {});
// weighted_median over a guide image packed R | G << 8 | B << 16, for 1 <= max_d - min_d + 1
// <= INT_MAX and radius >= 0, its rows shared by the pool's workers; a null occ_arr treats every
// pixel.
void weighted_median_fast_packed(int width, int height, const std::uint32_t* guide_arr,
                                 const int* disp_arr, const int* occ_arr, int min_d, int max_d,
                                 int radius, double sigma_space, double sigma_color, int* out_arr,
                                 thread_pool& pool, const weighted_median_options& options = {});

#endif  // ALGORITHMS_FAST_H
