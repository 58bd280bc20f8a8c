// Google Benchmark timings of the disparity search and the weighted median, plain and fast, on a
// synthetic textured pair drawn from a fixed seed. Not run by CTest; see tools/bench.sh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"
#include "tests/fast_wrappers.h"
#include "util/threads.h"

namespace {

// A left image of smooth colour blobs with fine noise, and a right image that sees it shifted
// by a disparity that varies in bands (so the search has real minima everywhere).
struct pair {
  // Both images hold three ints a pixel (channels 0 to 2 together), row by row; disp holds one int
  // a pixel in the same order.
  int w, h;
  std::vector<int> left, right, disp;
};

// Draws both images from one field of colours: a coarse grid of random colours, blended between
// its corners. The left image reads the field at column j + max_d and the right one at j + max_d +
// d, so right pixel j shows what left pixel j + d shows. The band that sets d is the right pixel's
// own, and disp records it.
pair make_pair(int w, int h, int max_d) {
  // The grid takes its random numbers first, then each pixel and channel takes one for the left
  // image and one for the right. Reordering these draws gives other images, and timings that no
  // longer compare with earlier ones.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  pair p{w, h, std::vector<int>(3 * static_cast<std::size_t>(w) * h),
         std::vector<int>(3 * static_cast<std::size_t>(w) * h),
         std::vector<int>(static_cast<std::size_t>(w) * h)};
  const int cell = 8;
  const int gw = w / cell + 2, gh = h / cell + 2;
  std::vector<double> grid(3 * static_cast<std::size_t>(gw) * gh);
  for (double& g : grid) g = 40 + 180 * unit(rng);
  auto color = [&](double x, double y, int c) {
    // The casts round towards zero, which is the cell's index because x and y are never negative
    // here. With x = 20 and cells of 8, x0 is 2 and tx is 0.5, halfway between grid columns 2 and
    // 3.
    const int x0 = static_cast<int>(x / cell), y0 = static_cast<int>(y / cell);
    const double tx = x / cell - x0, ty = y / cell - y0;
    auto at = [&](int gx, int gy) {
      return grid[3 * (static_cast<std::size_t>(gy) * gw + gx) + c];
    };
    return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
           (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
  };
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      // The integer divisions cut the image into 4 bands of rows and 3 of columns. Their indices
      // add up to 0..5, so d stays below max_d: with max_d 60 it runs 0, 10, 20, 30, 40, 50.
      const int d = (i * 4 / h + j * 3 / w) * max_d / 6;
      p.disp[static_cast<std::size_t>(i) * w + j] = d;
      for (int c = 0; c < 3; ++c) {
        const std::size_t k = 3 * (static_cast<std::size_t>(i) * w + j) + c;
        // Each image gets its own noise, so true matches are not identical: they can differ by up
        // to 24 in a channel.
        p.left[k] = clamp(static_cast<int>(color(j + max_d, i, c)) + noise(rng));
        p.right[k] = clamp(static_cast<int>(color(j + max_d + d, i, c)) + noise(rng));
      }
    }
  }
  return p;
}

// Keeps one pair between calls, because Google Benchmark may enter a benchmark function several
// times while it settles the iteration count. The reference is to that single slot, which a call
// for another size overwrites; the benchmarks therefore copy it, outside their timed loops.
const pair& cached_pair(int w, int h, int max_d) {
  static pair p{0, 0, {}, {}, {}};
  if (p.w != w || p.h != h) p = make_pair(w, h, max_d);
  return p;
}

void BM_DisparitySearchPlain(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int max_d = static_cast<int>(state.range(2));
  pair p = cached_pair(w, h, max_d);
  std::vector<int> out(static_cast<std::size_t>(w) * h);
  for (auto _ : state) {
    // Radius 9, alpha 0.9 and truncations 7 and 2, as in plain_stereo_run. The fast benchmarks
    // pass the same values, and must keep doing so for the timings to compare.
    compute_disparity_map(w, h, p.left.data(), p.right.data(), 0, max_d, 9, 0.9, 7, 2, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // The count is for one iteration; the flag multiplies it by the iterations and divides by the
  // time. Both ends of 0..max_d are searched, hence the + 1: 450 x 375 x 61 = 10,293,750
  // evaluations.
  state.counters["evaluations/s"] = benchmark::Counter(
      static_cast<double>(w) * h * (max_d + 1), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DisparitySearchFast(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int max_d = static_cast<int>(state.range(2));
  pair p = cached_pair(w, h, max_d);
  std::vector<int> out(static_cast<std::size_t>(w) * h);
  const int threads = thread_count();
  for (auto _ : state) {
    compute_disparity_map_fast(w, h, p.left.data(), p.right.data(), 0, max_d, 9, 0.9, 7, 2,
                               out.data(), threads);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["evaluations/s"] = benchmark::Counter(
      static_cast<double>(w) * h * (max_d + 1), benchmark::Counter::kIsIterationInvariantRate);
}

// One search kernel, single-threaded, so that kernels can be compared with each other and with
// earlier builds: range(0) is the search_kernel, the rest as for BM_DisparitySearchFast.
void BM_DisparitySearchKernel(benchmark::State& state) {
  const auto kernel = static_cast<search_kernel>(state.range(0));
  // Tested before any work, so a processor lacking one kernel reports an error for that entry and
  // the other entries still run. The return is needed, as SkipWithError does not leave the
  // function.
  if (!search_kernel_supported(kernel)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
  const int max_d = static_cast<int>(state.range(3));
  pair p = cached_pair(w, h, max_d);
  std::vector<int> out(static_cast<std::size_t>(w) * h);
  for (auto _ : state) {
    // The last argument is the thread count, fixed at 1 so that the figure reflects the kernel and
    // not the number of cores.
    compute_disparity_map_fast(kernel, w, h, p.left.data(), p.right.data(), 0, max_d, 9, 0.9,
                                      7, 2, out.data(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["evaluations/s"] = benchmark::Counter(
      static_cast<double>(w) * h * (max_d + 1), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SmoothDisparityPlain(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  pair p = cached_pair(w, h, 60);
  for (auto _ : state) {
    // The smoother overwrites the map it is given, so each iteration starts from a fresh copy;
    // without it, later iterations would smooth an already smoothed map. The copy is part of the
    // measured time.
    std::vector<int> disp = p.disp;
    smooth_disparity_weighted_median(w, h, p.left.data(), disp.data(), 0, 255, 9, 9, 25);
    benchmark::DoNotOptimize(disp.data());
  }
}

void BM_SmoothDisparityFast(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  pair p = cached_pair(w, h, 60);
  const int threads = thread_count();
  for (auto _ : state) {
    std::vector<int> disp = p.disp;
    // Same range, radius and sigmas as the plain benchmark, so that only the implementation and
    // the threads differ.
    smooth_disparity_weighted_median_fast(w, h, p.left.data(), disp.data(), 0, 255, 9, 9, 25,
                                          threads);
    benchmark::DoNotOptimize(disp.data());
  }
}

}  // namespace

BENCHMARK(BM_DisparitySearchPlain)->Args({450, 375, 60})->Unit(benchmark::kMillisecond);
// Real time is used because the default, the CPU time of the main thread, would leave out work
// done on other threads. The larger size has about 32 times the evaluations of the smaller one.
BENCHMARK(BM_DisparitySearchFast)
    ->Args({450, 375, 60})
    ->Args({1282, 1110, 230})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DisparitySearchKernel)
    ->ArgNames({"kernel", "w", "h", "max_d"})
    ->Args({static_cast<int>(search_kernel::portable), 1282, 1110, 230})
    ->Args({static_cast<int>(search_kernel::avx2), 1282, 1110, 230})
    ->Args({static_cast<int>(search_kernel::avx512), 1282, 1110, 230})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SmoothDisparityPlain)->Args({450, 375})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothDisparityFast)
    ->Args({450, 375})
    ->Args({1282, 1110})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
