// bench_stages: times every stage of a stereo run and of a smoothing run, plain against fast, on
// one stereo pair, and checks that both give the same maps.
//
//   bench_stages <left image> <right image> <min_d> <max_d> [radius] [radius_smooth] [plain]
//
// The plain functions are timed unless the last argument is "fast-only".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/both_disparity_maps_search.h"
#include "algorithms/fast.h"
#include "main/image_io.h"
#include "tests/fast_wrappers.h"
#include "util/c_array.h"
#include "util/threads.h"

namespace {

// Runs the stages one after another on a single pair: search, left-right check with filling,
// occlusion smoothing, then smoothing of every pixel. Each stage works on the maps the one before
// it left, so their order matters. timed() measures a stage as a closure, and row() prints its
// times with the verdict on whether the plain and fast maps agree. When the plain search and
// smoothing are skipped, their maps are copied from the fast results so that later stages still
// have input.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process, every thread included.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Wall time of f; its processor time goes to *cpu.
template <typename F>
double timed(F&& f, double* cpu = nullptr) {
  // Processor time is read just outside the wall-clock interval. It adds up over threads, so 4
  // threads busy for 2 s give about 8 s against a wall time of 2 s.
  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  f();
  const double wall = seconds_since(start);
  if (cpu != nullptr) *cpu = cpu_seconds() - cpu_start;
  return wall;
}

// A plain time of 0 means that the plain version was not timed. The row then shows the fast time
// alone, without ratio or verdict.
void row(const char* stage, double plain, double fast, bool same) {
  if (plain > 0) {
    std::printf("  %-34s plain %8.3f s   fast %7.3f s   x%6.1f   %s\n", stage, plain, fast,
                plain / fast, same ? "identical" : "DIFFERENT");
  } else {
    std::printf("  %-34s fast %7.3f s\n", stage, fast);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: bench_stages left right min_d max_d [radius] [radius_smooth] "
                 "[fast-only]\n");
    return 2;
  }
  const int min_d1 = std::atoi(argv[3]), max_d1 = std::atoi(argv[4]);
  const int radius = argc > 5 ? std::atoi(argv[5]) : 9;
  const int radius_smooth = argc > 6 ? std::atoi(argv[6]) : 9;
  // Only the seventh argument is compared, so both radii have to be given before "fast-only". Any
  // other text there leaves the plain functions on.
  const bool plain = !(argc > 7 && std::strcmp(argv[7], "fast-only") == 0);
  const double alpha = 0.9, mcc = 7, mcg = 2, sigma_space = 9, sigma_color = 25;
  const int disp_tol = 0;
  int *raw1 = nullptr, *raw2 = nullptr, w = 0, h = 0;
  if (load_rgb_image(argv[1], &raw1, &w, &h) != 0) return 1;
  c_array<int> I1(raw1);
  if (load_rgb_image(argv[2], &raw2, &w, &h) != 0) return 1;
  c_array<int> I2(raw2);
  const int threads = thread_count();
  const std::size_t n = elems(w, h);
  // Matching from the right image negates the disparities, which also swaps the ends of the range:
  // 0..60 for the left map becomes -60..0 for the right.
  const int min_d2 = -max_d1, max_d2 = -min_d1;
  // One evaluation is one pixel at one disparity, over both maps. A 1000 x 1000 pair with range
  // 0..59 gives 2 * 1000000 * 60 = 120 million. Starting from 2.0 keeps the product in floating
  // point, where it cannot overflow an int.
  const double evals = 2.0 * w * h * (static_cast<double>(max_d1) - min_d1 + 1);
  std::printf("pair %d x %d, range %d..%d, radius %d, radius_smooth %d, %d threads\n", w, h, min_d1,
              max_d1, radius, radius_smooth, threads);

  // Disparity search, both maps.
  std::vector<int> d1(n), d2(n), f1(n), f2(n);
  double search_cpu = 0;
  const double search_fast = timed(
      [&] {
        compute_disparity_map_fast(w, h, I1.get(), I2.get(), min_d1, max_d1, radius, alpha, mcc,
                                   mcg, f1.data(), threads);
        compute_disparity_map_fast(w, h, I2.get(), I1.get(), min_d2, max_d2, radius, alpha, mcc,
                                   mcg, f2.data(), threads);
      },
      &search_cpu);
  double search_plain = 0;
  if (plain) {
    search_plain = timed([&] {
      compute_disparity_map(w, h, I1.get(), I2.get(), min_d1, max_d1, radius, alpha, mcc, mcg,
                            d1.data());
      compute_disparity_map(w, h, I2.get(), I1.get(), min_d2, max_d2, radius, alpha, mcc, mcg,
                            d2.data());
    });
  } else {
    // The later stages read d1 and d2, so they need the fast maps when the plain search has not
    // run. The comparison below then holds by construction.
    d1 = f1;
    d2 = f2;
  }
  const bool search_same = d1 == f1 && d2 == f2;
  row("disparity search (both maps)", search_plain, search_fast, search_same);
  std::printf("  %-34s %.0f million evaluations/s fast (%.3f s of processor time)\n", "",
              evals / search_fast / 1e6, search_cpu);
  if (plain) {
    std::printf("  %-34s %.0f million evaluations/s plain\n", "", evals / search_plain / 1e6);
  }
  // With one thread there is nothing to divide between the maps, so this measurement is left out.
  if (threads > 1) {
    // As tolvane runs them: both maps at once, the threads divided between them.
    packed_image P1, P2;
    if (pack_rgb_image(w, h, I1.get(), &P1) && pack_rgb_image(w, h, I2.get(), &P2)) {
      std::vector<int> g1(n), g2(n);
      double side_cpu = 0;
      const double side = timed(
          [&] {
            // The pool and the search object are built inside the closure, so the time includes
            // setting them up as well as the run.
            thread_pool pool(threads);
            both_disparity_maps_search search(pool, w, h, P1.rgb.data(), P2.rgb.data(), min_d1,
                                              max_d1, radius, alpha, mcc, mcg, g1.data(),
                                              g2.data(), false);
            search.run([](int) {});
          },
          &side_cpu);
      std::printf("  %-34s fast %7.3f s   %s\n", "both maps at once (as tolvane)", side,
                  g1 == f1 && g2 == f2 ? "identical" : "DIFFERENT");
      std::printf("  %-34s %.0f million evaluations/s (%.3f s of processor time)\n", "",
                  evals / side / 1e6, side_cpu);
    }
  }

  // Left-right check (plain in tolvane too) and filling, plain and fast.
  std::vector<int> o1(n), o2(n);
  detect_occlusion(w, h, d1.data(), d2.data(), min_d1, max_d1, disp_tol, o1.data());
  detect_occlusion(w, h, d2.data(), d1.data(), min_d2, max_d2, disp_tol, o2.data());
  // Both fillings work in place. The fast one gets these copies, taken while d1 and d2 are still
  // unfilled, so that both versions start from the same maps.
  std::vector<int> e1 = d1, e2 = d2;
  thread_pool one_worker(1);
  // Has to run before the plain version, which fills d1 and d2: the check in this closure must
  // still see the unfilled maps.
  const double check = timed([&] {
    detect_occlusion(w, h, d1.data(), d2.data(), min_d1, max_d1, disp_tol, o1.data());
    detect_occlusion(w, h, d2.data(), d1.data(), min_d2, max_d2, disp_tol, o2.data());
    // The left map is given min_d1 and the right map max_d2, which is -min_d1. With a range of
    // 5..60 these are 5 and -5, the end of each range nearest zero.
    fill_occlusion_fast(w, h, e1.data(), o1.data(), min_d1, false, one_worker);
    fill_occlusion_fast(w, h, e2.data(), o2.data(), max_d2, true, one_worker);
  });
  double check_plain = 0;
  if (plain) {
    check_plain = timed([&] {
      detect_occlusion(w, h, d1.data(), d2.data(), min_d1, max_d1, disp_tol, o1.data());
      detect_occlusion(w, h, d2.data(), d1.data(), min_d2, max_d2, disp_tol, o2.data());
      fill_occlusion_left_right(w, h, d1.data(), o1.data(), min_d1, max_d1);
      fill_occlusion_right_left(w, h, d2.data(), o2.data(), min_d2, max_d2);
    });
  } else {
    // The plain filling runs even in a fast-only run, but untimed, because the smoothing below
    // starts from the filled d1 and d2.
    fill_occlusion_left_right(w, h, d1.data(), o1.data(), min_d1, max_d1);
    fill_occlusion_right_left(w, h, d2.data(), o2.data(), min_d2, max_d2);
  }
  row("occlusion check and filling", check_plain, check, d1 == e1 && d2 == e2);
  long long occluded = 0;
  // Each comparison adds 1 for a pixel whose mark is not 255, over both maps. With 100 pixels a
  // map, 30 such marks in o1 and 10 in o2 give 40 of 200, or 20 %.
  for (std::size_t p = 0; p < n; ++p) occluded += (o1[p] != 255) + (o2[p] != 255);
  std::printf("  %-34s %.1f %% of the pixels are smoothed\n", "",
              100.0 * static_cast<double>(occluded) / (2.0 * static_cast<double>(n)));

  // Occlusion smoothing, both maps.
  std::vector<int> s1 = d1, s2 = d2, g1 = d1, g2 = d2;
  double occ_cpu = 0;
  const double occ_fast = timed(
      [&] {
        smooth_occlusion_weighted_median_fast(w, h, I1.get(), g1.data(), o1.data(), min_d1, max_d1,
                                              radius_smooth, sigma_space, sigma_color, threads);
        smooth_occlusion_weighted_median_fast(w, h, I2.get(), g2.data(), o2.data(), min_d2, max_d2,
                                              radius_smooth, sigma_space, sigma_color, threads);
      },
      &occ_cpu);
  double occ_plain = 0;
  if (plain) {
    occ_plain = timed([&] {
      smooth_occlusion_weighted_median(w, h, I1.get(), s1.data(), o1.data(), min_d1, max_d1,
                                       radius_smooth, sigma_space, sigma_color);
      smooth_occlusion_weighted_median(w, h, I2.get(), s2.data(), o2.data(), min_d2, max_d2,
                                       radius_smooth, sigma_space, sigma_color);
    });
  } else {
    s1 = g1;
    s2 = g2;
  }
  row("occlusion smoothing (both maps)", occ_plain, occ_fast, s1 == g1 && s2 == g2);
  std::printf("  %-34s %.3f s of processor time fast\n", "", occ_cpu);
  if (plain) {
    // The sums cover the search, the check with filling and the occlusion smoothing. The run of
    // both maps at once and the smoother below are not part of them.
    std::printf("  %-34s plain %.3f s, fast %.3f s\n", "stereo stages in all",
                search_plain + check_plain + occ_plain, search_fast + check + occ_fast);
  } else {
    std::printf("  %-34s fast %.3f s\n", "stereo stages in all", search_fast + check + occ_fast);
  }

  // The smoother over the smoothed map of image 1, scaled to gray levels like a written map.
  std::vector<int> gray(n);
  // Scaling to gray levels is why the smoother below is given the range 0..255 and not
  // min_d1..max_d1.
  normalize_image(s1.data(), gray.data(), static_cast<int>(n), min_d1, max_d1);
  std::vector<int> q_plain = gray, q_fast = gray;
  double smooth_cpu = 0;
  const double smooth_fast = timed(
      [&] {
        smooth_disparity_weighted_median_fast(w, h, I1.get(), q_fast.data(), 0, 255, radius_smooth,
                                              sigma_space, sigma_color, threads);
      },
      &smooth_cpu);
  double smooth_plain = 0;
  if (plain) {
    smooth_plain = timed([&] {
      smooth_disparity_weighted_median(w, h, I1.get(), q_plain.data(), 0, 255, radius_smooth,
                                       sigma_space, sigma_color);
    });
  } else {
    q_plain = q_fast;
  }
  row("disparity smoothing (every pixel)", smooth_plain, smooth_fast, q_plain == q_fast);
  std::printf("  %-34s %.3f s of processor time fast\n", "", smooth_cpu);
  // The exit status is 0 only if these maps agree. In a fast-only run the plain ones are copies of
  // the fast ones, so a run that gets this far returns 0.
  const bool all_same = search_same && s1 == g1 && s2 == g2 && q_plain == q_fast;
  return all_same ? 0 : 1;
}
