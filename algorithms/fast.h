// Fast, threaded versions of the disparity search and the colour-guided weighted median. Each
// public function writes exactly what the plain function of the same name without _fast writes,
// for any number of threads (at least 1). Array layouts are those of main/image_io.h.
#ifndef ALGORITHMS_FAST_H
#define ALGORITHMS_FAST_H

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "algorithms/huge_page_array.h"
#include "util/progress.h"

// --- Public entry points ---
// A progress meter, when given, is advanced by one unit per disparity searched or per row
// smoothed.
// compute_disparity_map with up to `threads` workers: at most kMaxSearchWorkers (each after the
// first holds 12 bytes a pixel, so more would pass the memory of the plain search) and one per
// kSearchGroup disparities.
// Scratch: 12 bytes a pixel for both images packed, 12 bytes a pixel per worker, and per worker
// a ring of min(2 radius + 2, height) summed-area rows of up to 128 bytes a pixel (two rows when
// that would pass 16 MB); none of it grows with the disparity range.
void compute_disparity_map_fast(int width, int height, int* I1_arr, int* I2_arr, int min_d,
                                int max_d, int radius, double alpha, double max_cost_color,
                                double max_cost_gradient, int* disp_arr, int threads,
                                progress_meter* progress = nullptr);
// smooth_occlusion_weighted_median with `threads` workers. Scratch: about 12 bytes a pixel plus a
// weight table of at most kWeightTableEntries doubles.
void smooth_occlusion_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr,
                                           int* occ_arr, int min_d, int max_d, int radius,
                                           double sigma_space, double sigma_color, int threads,
                                           progress_meter* progress = nullptr);
// smooth_disparity_weighted_median with `threads` workers.
void smooth_disparity_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr,
                                           int min_d, int max_d, int radius, double sigma_space,
                                           double sigma_color, int threads,
                                           progress_meter* progress = nullptr);

// fill_occlusion_left_right (larger_wins false, empty_value min_d) or fill_occlusion_right_left
// (larger_wins true, empty_value max_d), with the same results in time proportional to the
// image.
void fill_occlusion_fast(int width, int height, int* disp_arr, const int* occ_arr,
                         int empty_value, bool larger_wins);
// normalize_image of count values, with the same results: the values minimum - 1 .. maximum
// from a table.
void normalize_image_fast(const int* in_arr, int* out_arr, std::size_t count, int minimum,
                          int maximum);
// The same levels' low bytes, as a PNG map stores them.
void normalize_image_fast(const int* in_arr, unsigned char* out_arr, std::size_t count,
                          int minimum, int maximum);

// --- Disparity search kernels ---
// The instruction sets a kernel is written for; the portable one runs everywhere.
enum class search_kernel { portable, avx2, avx512 };

// True when this processor runs the kernel.
bool search_kernel_supported(search_kernel kernel);
// The fastest kernel this processor runs.
search_kernel best_search_kernel();

// What every kernel reads: both images packed, the two cost terms as tables, the border cost.
struct disparity_search_job {
  int width;
  int height;
  int radius;
  const std::uint32_t* rgb1_arr;  // R | G << 8 | B << 16 per pixel of the first image
  const std::int16_t* grad1_arr;  // twice the horizontal gradient of the first image
  const std::uint32_t* rgb2_arr;  // the same for the second image
  const std::int16_t* grad2_arr;
  const double* color_term_arr;     // 766 entries: min(max_cost_color, s / 3.0) * (1 - alpha)
  const double* gradient_term_arr;  // 1021 entries: min(max_cost_gradient, k * 0.5) * alpha
  double alpha;
  double one_minus_alpha;  // 1.0 - alpha
  double max_cost_color;
  double max_cost_gradient;
  double border_cost;        // (max_cost_color * (1 - alpha)) + (max_cost_gradient * alpha)
  double full_count;         // (2 radius + 1)^2
  progress_meter* progress;  // advanced by the disparities of each block; may be null
  // Null: a kernel searches all of d_first..d_last. Otherwise the workers share the range in
  // groups of kSearchGroup disparities, group g being d_first + kSearchGroup g onwards: each
  // worker claims the next group from this counter when it is ready for one, so a faster worker
  // takes more of them. A worker's groups come in increasing order.
  std::atomic<long long>* next_group;
};

constexpr int kSearchGroup = 16;
// Workers of one search at most: each after the first holds 12 bytes a pixel of its own.
constexpr int kMaxSearchWorkers = 2;

// The frame of every kernel: marks each pixel "nothing won", then calls
// search_block(d0, lanes) for d0 = the first disparity of each block of up to kLanes (which
// divides kSearchGroup) disparities of this worker, in increasing order.
template <int kLanes, class SearchBlock>
void search_claimed_blocks(const disparity_search_job& job, int d_first, int d_last,
                           double* best_sum_arr, int* best_d_arr, SearchBlock search_block) {
  static_assert(kSearchGroup % kLanes == 0);
  const std::size_t n = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
  for (std::size_t p = 0; p < n; ++p) {
    best_sum_arr[p] = HUGE_VAL;
    best_d_arr[p] = d_first - 1;
  }
  long long group = job.next_group != nullptr ? job.next_group->fetch_add(1) : 0;
  for (long long g0 = d_first + kSearchGroup * group; g0 <= d_last;) {
    for (long long d0 = g0; d0 < g0 + kSearchGroup && d0 <= d_last; d0 += kLanes) {
      const int lanes = static_cast<int>(d_last - d0 + 1 < kLanes ? d_last - d0 + 1 : kLanes);
      search_block(d0, lanes);
      advance_progress(job.progress, lanes);
    }
    group = job.next_group != nullptr ? job.next_group->fetch_add(1) : group + 1;
    g0 = d_first + kSearchGroup * group;
  }
}

// Searches d_first..d_last (inclusive, increasing; with job.next_group, only the groups this
// worker claims) over the whole image. Per pixel it leaves the unscaled window sum of the winning
// disparity in best_sum_arr (+infinity when none won) and that disparity in best_d_arr
// (d_first - 1 when none won); a disparity wins when its aggregated cost (window sum / pixel
// count / full_count) is <= 1e32 and <= every earlier winner's.
void disparity_search_kernel_portable(const disparity_search_job& job, int d_first, int d_last,
                                      double* best_sum_arr, int* best_d_arr);
void disparity_search_kernel_avx2(const disparity_search_job& job, int d_first, int d_last,
                                  double* best_sum_arr, int* best_d_arr);
void disparity_search_kernel_avx512(const disparity_search_job& job, int d_first, int d_last,
                                    double* best_sum_arr, int* best_d_arr);

// compute_disparity_map_fast with a chosen kernel (which must be supported).
void compute_disparity_map_with_kernel(search_kernel kernel, int width, int height, int* I1_arr,
                                       int* I2_arr, int min_d, int max_d, int radius, double alpha,
                                       double max_cost_color, double max_cost_gradient,
                                       int* disp_arr, int threads,
                                       progress_meter* progress = nullptr);

// --- Images held packed ---
// An RGB image as the fast stages hold it: 6 bytes a pixel instead of 12.
struct packed_image {
  huge_page_array<std::uint32_t> rgb;  // R | G << 8 | B << 16 per pixel
  huge_page_array<std::int16_t> grad;  // twice the horizontal gradient of its gray levels
};
// Packs an RGB image array into *out; false, leaving *out alone, when a sample is outside
// 0..255 (the fast stages then take the plain path).
bool pack_rgb_image(int width, int height, const int* rgb_arr, packed_image* out);
// The colours alone, R | G << 8 | B << 16 per pixel, with the same check.
bool pack_colours(int width, int height, const int* rgb_arr, huge_page_array<std::uint32_t>* out);
// The gradients of an image whose colours are packed already.
void pack_gradients(int width, int height, packed_image* image);
// Packed colours back into an RGB image array of 3 width height values.
void unpack_colours(int width, int height, const std::uint32_t* colours, int* rgb_arr);
// compute_disparity_map_fast of two packed images with a chosen (supported) kernel.
void compute_disparity_map_packed(search_kernel kernel, int width, int height,
                                  const packed_image& image1, const packed_image& image2,
                                  int min_d, int max_d, int radius, double alpha,
                                  double max_cost_color, double max_cost_gradient, int* disp_arr,
                                  int threads, progress_meter* progress = nullptr);
// One disparity map's search, what compute_disparity_map_fast leaves in disp_arr, shared by
// workers that may join while it runs: each worker claims groups of kSearchGroup disparities as
// it comes free. The first to join keeps its best disparities in disp_arr; each later one holds
// 12 bytes a pixel of its own, merged by finish(). The images and disp_arr must outlive it.
class disparity_search {
 public:
  disparity_search(search_kernel kernel, int width, int height, const packed_image& image1,
                   const packed_image& image2, int min_d, int max_d, int radius, double alpha,
                   double max_cost_color, double max_cost_gradient, int* disp_arr,
                   progress_meter* progress = nullptr);
  // Waits for workers still searching.
  ~disparity_search();
  disparity_search(const disparity_search&) = delete;
  disparity_search& operator=(const disparity_search&) = delete;

  // One worker: searches groups until none is left. Returns at once when none is left, when
  // kMaxSearchWorkers have joined, once finish() has begun, or when the search is under way and
  // too few groups are left to be worth a worker's memory.
  void work();
  // Waits for the workers, merges their bests with up to `threads` threads and leaves the map in
  // disp_arr; rethrows a worker's failure.
  void finish(int threads);

 private:
  // Lets no worker join any more and waits for those that have.
  void close_and_wait();

  struct worker {
    huge_page_array<double> best_sum;
    huge_page_array<int> best_d;  // for all but the first worker
    int* best_d_arr = nullptr;
    std::exception_ptr failure;
  };

  search_kernel kernel_;
  int min_d_, max_d_;
  int* disp_arr_;
  std::vector<double> color_term_;     // min(max_cost_color, s / 3.0) * (1 - alpha), s = 0..765
  std::vector<double> gradient_term_;  // min(max_cost_gradient, k * 0.5) * alpha, k = 0..1020
  disparity_search_job job_{};
  std::atomic<long long> next_group_{0};
  long long groups_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int joined_ = 0;  // workers that have joined, each with its slot in workers_
  int done_ = 0;    // workers that have ended
  bool finishing_ = false;
  std::array<worker, kMaxSearchWorkers> workers_;
};

// smooth_weighted_median_fast guided by a packed colour image (R | G << 8 | B << 16).
void smooth_weighted_median_packed_fast(int width, int height, const std::uint32_t* rgb_arr,
                                        int* disp_arr, int* occ_arr, int min_d, int max_d,
                                        int radius, double sigma_space, double sigma_color,
                                        int threads, progress_meter* progress = nullptr);

// --- Weighted median ---
// What every weighted-median row kernel reads. The weight of colour distance dc and window
// offset (u, v) is weight_arr[dc * slots + slot] when dc <= dc_limit, with
// slot = slot_arr[|u| * (2 max_v + 1) + v + max_v] (one slot per squared distance u^2 + v^2);
// a larger distance (or dc_limit < 0) has its weight computed afresh.
struct weighted_median_job {
  int width;
  int height;
  int radius;
  int min_d;
  const std::uint32_t* guide_arr;  // R | G << 8 | B << 16 per pixel of the guide image
  const int* disp_arr;
  const int* occ_arr;  // pixels whose value is 255 are copied; null: every pixel is treated
  const double* weight_arr;
  const int* slot_arr;
  int slots;
  int max_v;  // min(radius, width - 1)
  int dc_limit;
  double sigma_space;
  double sigma_color;
  // run_arr[p]: how many pixels from p rightwards in its row hold the disparity of p.
  const int* run_arr;
  // True when the weight of a window's centre is 1 and no weight is a NaN, so that a window of
  // a single disparity has that disparity as its median.
  bool one_disparity_is_median;
};
// Row i of one pass into out_row. histo_arr holds one +0.0 per disparity (and does again on
// return); scratch_arr holds one value per window pixel.
void weighted_median_row_portable(const weighted_median_job& job, int i, double* histo_arr,
                                  double* scratch_arr, int* out_row);
void weighted_median_row_avx512(const weighted_median_job& job, int i, double* histo_arr,
                                double* scratch_arr, int* out_row);

// median(width, height, in_arr, 1, out_arr), with a sorting network inside the image.
void median_3x3_fast(int width, int height, const int* in_arr, int* out_arr);
// median_3x3_fast of each of the four byte planes of a packed image (byte c of every pixel),
// all four at once.
void median_3x3_packed(int width, int height, const std::uint32_t* in_arr, std::uint32_t* out_arr);
// The number of precomputed bilateral weights the smoothing functions use.
constexpr long long kWeightTableEntries = 1LL << 19;
// weighted_median with `threads` workers; a null occ_arr treats every pixel. Up to
// table_entries weights are computed once into a table (0: every weight afresh). The rows use
// the AVX-512 kernel when `kernel` is avx512 and this processor runs it, else the portable one.
void weighted_median_fast(int width, int height, const int* image_arr, const int* disp_arr,
                          const int* occ_arr, int min_d, int max_d, int radius, double sigma_space,
                          double sigma_color, int* out_arr, int threads, long long table_entries,
                          search_kernel kernel, progress_meter* progress = nullptr);
// weighted_median_fast over a guide image packed R | G << 8 | B << 16, for 1 <= max_d - min_d + 1
// <= INT_MAX and radius >= 0.
void weighted_median_packed(int width, int height, const std::uint32_t* guide_arr,
                            const int* disp_arr, const int* occ_arr, int min_d, int max_d,
                            int radius, double sigma_space, double sigma_color, int* out_arr,
                            int threads, long long table_entries, search_kernel kernel,
                            progress_meter* progress = nullptr);
// Guide image, one weighted_median_packed pass and write-back; a null occ_arr treats every pixel.
void smooth_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr, int* occ_arr,
                                 int min_d, int max_d, int radius, double sigma_space,
                                 double sigma_color, int threads,
                                 progress_meter* progress = nullptr);

#endif  // ALGORITHMS_FAST_H
