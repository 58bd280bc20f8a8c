// The fast stages over plain int arrays, for the tests and the benches.
#include "tests/fast_wrappers.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "algorithms/algorithms.h"
#include "algorithms/disparity_search.h"
#include "algorithms/fast.h"
#include "algorithms/median_of_9.h"
#include "algorithms/search_kernel.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/thread_pool.h"

namespace {

using median_network::median_of_9;

// The window clamped to the image, sorted; the upper middle value for an even count.
int clipped_median(int width, int height, const int* in_arr, int i, int j) {
  // A 3 x 3 window holds at most nine pixels, so a fixed array is enough. k counts the ones inside
  // the image and is at least 1, since the centre is among them.
  int values[9];
  int k = 0;
  for (int u = -1; u <= 1; ++u) {
    for (int v = -1; v <= 1; ++v) {
      const int ii = i + u;
      const int jj = j + v;
      // Neighbours outside the image are dropped, not repeated from the edge. A corner of an image
      // at least 2 x 2 keeps 4 values and a 1 x 1 image keeps 1. With values 0, 1, 2, 3 in a 2 x 2
      // image, each pixel gets 2, the upper middle.
      if (ii < 0 || ii > height - 1 || jj < 0 || jj > width - 1) continue;
      values[k++] = in_arr[static_cast<std::size_t>(ii) * width + jj];
    }
  }
  return median_network::middle_of(values, k);
}

}  // namespace

// Builds colours and gradients in a local image and moves it to *out only at the end, so a false
// return leaves *out as the caller had it. False means that pack_colors refused the samples.
bool pack_rgb_image(int width, int height, const int* rgb_arr, packed_image* out) {
  packed_image image;
  if (!pack_colors(width, height, rgb_arr, &image.rgb)) return false;
  // The gradient plane must have its size before pack_gradients writes into it. The gradients come
  // from the packed colours, so the colours have to be packed first.
  image.grad.reset(elems(width, height));
  pack_gradients(width, height, image.rgb.data(), image.grad.data());
  *out = std::move(image);
  return true;
}

void compute_disparity_map_fast_packed(search_kernel kernel, int width, int height,
                                       const packed_image& image1, const packed_image& image2,
                                       int min_d, int max_d, int radius, double alpha,
                                       double max_cost_color, double max_cost_gradient,
                                       int* disp_arr, int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  // An empty range leaves no group to claim: finish() marks every pixel "nothing won".
  const long long range = static_cast<long long>(max_d) - min_d + 1;
  // The smallest of the three limits wins: 8 threads with 3 groups to search give 3 workers. The
  // outer max keeps one worker when a limit is 0, as for an empty range. The result is never above
  // max(1, threads), so the cast back to int loses nothing.
  const int workers = static_cast<int>(std::max(
      1LL,
      std::min({static_cast<long long>(threads), search_groups(range, kSearchGroup),
                static_cast<long long>(search_workers_within_memory(width, height, radius, 1))})));
  thread_pool pool(workers);
  disparity_search search(kernel, width, height, image1.rgb.data(), image1.grad.data(),
                          image2.rgb.data(), image2.grad.data(), min_d, max_d, radius, alpha,
                          max_cost_color, max_cost_gradient, disp_arr, progress, workers);
  // One kernel a worker, each claiming groups until none is left.
  pool.parallel_for(static_cast<std::size_t>(workers), [&](int, std::size_t) { search.work(); });
  // Must follow the parallel loop: the map in disp_arr is complete only after this call, once the
  // workers have run out of groups.
  search.finish();
}

// Packs both int images, then hands over to the packed search. An empty range and samples that
// cannot be packed are settled here and do not reach it.
void compute_disparity_map_fast(search_kernel kernel, int width, int height, int* I1_arr,
                                int* I2_arr, int min_d, int max_d, int radius, double alpha,
                                double max_cost_color, double max_cost_gradient, int* disp_arr,
                                int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  // With no disparity to try, each pixel gets min_d - 1, a value below the range that means
  // nothing won: min_d 0 and max_d -1 fill the map with -1. Neither image is packed for this.
  if (min_d > max_d) {
    const std::size_t n = elems(width, height);
    for (std::size_t p = 0; p < n; ++p) disp_arr[p] = min_d - 1;
    return;
  }
  packed_image image1, image2;
  bool packed1 = false, packed2 = false;
  {
    // There are two images to pack, so a third thread would have nothing to do. The block ends
    // this pool before the search creates its own.
    thread_pool pool(threads > 1 ? 2 : 1);
    // Each task writes its own image and its own flag, so the two need no lock. The flags are read
    // after the loop.
    pool.parallel_for(2, [&](int, std::size_t k) {
      if (k == 1) {
        packed2 = pack_rgb_image(width, height, I2_arr, &image2);
      } else {
        packed1 = pack_rgb_image(width, height, I1_arr, &image1);
      }
    });
  }
  // The packed kernels hold one byte per sample; anything else takes the plain search.
  if (!packed1 || !packed2) {
    compute_disparity_map(width, height, I1_arr, I2_arr, min_d, max_d, radius, alpha,
                          max_cost_color, max_cost_gradient, disp_arr);
    // The plain search is not given the meter, so its whole range is reported in one step
    // afterwards: 0..15 advances it by 16.
    advance_progress(progress, static_cast<long long>(max_d) - min_d + 1);
    return;
  }
  compute_disparity_map_fast_packed(kernel, width, height, image1, image2, min_d, max_d, radius,
                                    alpha, max_cost_color, max_cost_gradient, disp_arr, threads,
                                    progress);
}

void compute_disparity_map_fast(int width, int height, int* I1_arr, int* I2_arr, int min_d,
                                int max_d, int radius, double alpha, double max_cost_color,
                                double max_cost_gradient, int* disp_arr, int threads,
                                progress_meter* progress) {
  // The leading kernel argument selects the other overload, so this is not a recursive call.
  compute_disparity_map_fast(best_search_kernel(), width, height, I1_arr, I2_arr, min_d, max_d,
                             radius, alpha, max_cost_color, max_cost_gradient, disp_arr, threads,
                             progress);
}

// Full windows go through the fixed nine-value network, border pixels through clipped_median. The
// arrays must not overlap: row i + 1 still reads row i of the input after row i of the output is
// written.
void median_3x3_fast(int width, int height, const int* in_arr, int* out_arr) {
  for (int i = 0; i < height; ++i) {
    int* out = out_arr + static_cast<std::size_t>(i) * width;
    // No pixel of these rows has a full window: the first and last rows lack a neighbour row, and
    // an image narrower than 3 lacks a neighbour column everywhere.
    if (i == 0 || i == height - 1 || width < 3) {
      for (int j = 0; j < width; ++j) out[j] = clipped_median(width, height, in_arr, i, j);
      continue;
    }
    // The rows above, at and below i. All three exist because the first and last rows were handled
    // above.
    const int* a = in_arr + static_cast<std::size_t>(i - 1) * width;
    const int* b = a + width;
    const int* c = b + width;
    out[0] = clipped_median(width, height, in_arr, i, 0);
    // Columns 1 to width - 2 have all nine neighbours. For width 5 that is 1, 2 and 3; columns 0
    // and 4 are clipped.
    for (int j = 1; j < width - 1; ++j) {
      out[j] =
          median_of_9(a[j - 1], a[j], a[j + 1], b[j - 1], b[j], b[j + 1], c[j - 1], c[j], c[j + 1]);
    }
    out[width - 1] = clipped_median(width, height, in_arr, i, width - 1);
  }
}

void weighted_median_fast(int width, int height, const int* image_arr, const int* disp_arr,
                          const int* occ_arr, int min_d, int max_d, int radius, double sigma_space,
                          double sigma_color, int* out_arr, int threads,
                          const weighted_median_options& options) {
  if (width <= 0 || height <= 0) return;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  // Widened before subtracting, since max_d - min_d can overflow an int. The range 0..255 gives
  // 256 bins; a count above INT_MAX takes the plain pass below.
  const long long bins = static_cast<long long>(max_d) - min_d + 1;
  bool bytes = true;
  for (std::size_t k = 0; k < 3 * n && bytes; ++k) bytes = image_arr[k] >= 0 && image_arr[k] <= 255;
  if (bins <= 0 || bins > INT_MAX || radius < 0 || !bytes) {
    // Nothing to gain for such parameters or a guide whose samples do not fit a byte: the plain
    // pass, whatever it does with them.
    if (occ_arr != nullptr) {
      // The casts are there because the plain function takes pointers to non-const int. The
      // overload without an occlusion map is called when occ_arr is null.
      weighted_median(width, height, const_cast<int*>(image_arr), const_cast<int*>(disp_arr),
                      const_cast<int*>(occ_arr), min_d, max_d, radius, sigma_space, sigma_color,
                      out_arr);
    } else {
      weighted_median(width, height, const_cast<int*>(image_arr), const_cast<int*>(disp_arr), min_d,
                      max_d, radius, sigma_space, sigma_color, out_arr);
    }
    // The plain pass has no meter to advance, so all its rows are reported at once. Of the
    // options, this path uses progress alone.
    advance_progress(options.progress, height);
    return;
  }
  // The samples were checked above.
  page_array<std::uint32_t> guide;
  pack_colors(width, height, image_arr, &guide);
  thread_pool pool(threads);
  weighted_median_fast_packed(width, height, guide.data(), disp_arr, occ_arr, min_d, max_d, radius,
                              sigma_space, sigma_color, out_arr, pool, options);
}

// Smooths disp_arr in place. A null occ_arr means that there is no occlusion map and every pixel
// is smoothed. Here pack_colors itself decides whether the samples fit, so no separate scan is
// made.
void smooth_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr, int* occ_arr,
                                 int min_d, int max_d, int radius, double sigma_space,
                                 double sigma_color, int threads, progress_meter* progress) {
  if (width <= 0 || height <= 0) return;
  page_array<std::uint32_t> packed;
  if (!pack_colors(width, height, image_arr, &packed)) {
    // Samples that do not fit a byte: the plain smoothing.
    smooth_weighted_median(width, height, image_arr, disp_arr, occ_arr, min_d, max_d, radius,
                           sigma_space, sigma_color);
    advance_progress(progress, height);
    return;
  }
  thread_pool pool(threads);
  // Fresh options for each call: apart from progress they keep their defaults, so no weight table
  // is carried over from one call to the next.
  weighted_median_options options;
  options.progress = progress;
  smooth_weighted_median_fast_packed(width, height, packed.data(), disp_arr, occ_arr, min_d, max_d,
                                     radius, sigma_space, sigma_color, pool, options);
}

void smooth_occlusion_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr,
                                           int* occ_arr, int min_d, int max_d, int radius,
                                           double sigma_space, double sigma_color, int threads,
                                           progress_meter* progress) {
  smooth_weighted_median_fast(width, height, image_arr, disp_arr, occ_arr, min_d, max_d, radius,
                              sigma_space, sigma_color, threads, progress);
}

// The null map is what makes this smooth the whole image instead of the occluded pixels.
void smooth_disparity_weighted_median_fast(int width, int height, int* image_arr, int* disp_arr,
                                           int min_d, int max_d, int radius, double sigma_space,
                                           double sigma_color, int threads,
                                           progress_meter* progress) {
  smooth_weighted_median_fast(width, height, image_arr, disp_arr, nullptr, min_d, max_d, radius,
                              sigma_space, sigma_color, threads, progress);
}
