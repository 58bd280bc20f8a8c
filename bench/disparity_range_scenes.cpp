// The automatic disparity range on Middlebury-style scenes: for each scene folder (im0.png,
// im1.png, calib.txt, disp0GT.pfm, mask0nocc.png), the range chosen, the share of the
// non-occluded true disparities inside it, its width against ndisp, and the estimate's time
// (median and range of 9 runs). --swap matches the right image against the left one (the truth
// then is the left truth negated, checked only by its extremes, "covered%" approximated by the
// share of negated truths inside); --zoom K enlarges both images K times by pixel replication
// (truth times K), --shrink K reduces them K times by block means (truth sampled, divided by K).
//   disparity_range_scenes [--swap] [--zoom K | --shrink K] SCENE_DIR...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/disparity_range.h"
#include "util/thread_pool.h"
#include "algorithms/fast.h"
#include "depth/depth.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "util/c_array.h"
#include "util/threads.h"

namespace {

bool load_packed(const std::string& name, page_array<std::uint32_t>* rgb, int* w, int* h) {
  int* raw = nullptr;
  std::string file = name;
  if (load_rgb_image(file.data(), &raw, w, h) != 0) return false;
  c_array<int> image(raw);
  return pack_colors(*w, *h, image.get(), rgb);
}

// Pixel replication K times in each direction.
template <typename T>
std::vector<T> zoomed(const T* in, int w, int h, int k) {
  std::vector<T> out(elems(w * k, h * k));
  for (int i = 0; i < h * k; ++i)
    for (int j = 0; j < w * k; ++j) out[elems(i, w * k) + j] = in[elems(i / k, w) + j / k];
  return out;
}

// Every K-th pixel of every K-th row, starting from the block's top left.
template <typename T>
std::vector<T> sampled(const T* in, int w, int h, int k) {
  std::vector<T> out(elems(w / k, h / k));
  for (int i = 0; i < h / k; ++i)
    for (int j = 0; j < w / k; ++j) out[elems(i, w / k) + j] = in[elems(i * k, w) + j * k];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool swap = false;
  int zoom = 1, shrink = 1;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    const std::string option = argv[first];
    if (option == "--swap") {
      swap = true;
    } else if (option == "--zoom" && first + 1 < argc) {
      zoom = std::atoi(argv[++first]);
    } else if (option == "--shrink" && first + 1 < argc) {
      shrink = std::atoi(argv[++first]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  const int threads = thread_count();
  std::printf("threads %d\n", threads);
  std::printf("%-12s %9s %9s %9s %9s %10s %8s %10s %10s\n", "scene", "min", "max", "gt_min",
              "gt_max", "covered%", "w/ndisp", "ms_median", "ms_range");
  for (int a = first; a < argc; ++a) {
    const std::string dir = std::string(argv[a]) + "/";
    page_array<std::uint32_t> rgb1, rgb2;
    int w = 0, h = 0, w2 = 0, h2 = 0;
    if (!load_packed(dir + "im0.png", &rgb1, &w, &h) ||
        !load_packed(dir + "im1.png", &rgb2, &w2, &h2) || w != w2 || h != h2) {
      std::fprintf(stderr, "%s: cannot load the pair\n", argv[a]);
      return 1;
    }
    calibration calib;
    const std::string fault = read_calibration((dir + "calib.txt").c_str(), &calib);
    int gw = 0, gh = 0, mw = 0, mh = 0;
    float* gt_raw = nullptr;
    read_pfm_into_float_arr((dir + "disp0GT.pfm").c_str(), &gw, &gh, &gt_raw);
    c_array<float> gt(gt_raw);
    int* mask_raw = nullptr;
    std::string mask_name = dir + "mask0nocc.png";
    load_image(mask_name.data(), &mask_raw, &mw, &mh);
    c_array<int> mask(mask_raw);

    std::vector<std::uint32_t> c1(rgb1.data(), rgb1.data() + elems(w, h));
    std::vector<std::uint32_t> c2(rgb2.data(), rgb2.data() + elems(w, h));
    std::vector<float> truth(gt.get(), gt.get() + elems(w, h));
    std::vector<int> nocc(mask.get(), mask.get() + elems(w, h));
    if (zoom > 1) {
      c1 = zoomed(c1.data(), w, h, zoom);
      c2 = zoomed(c2.data(), w, h, zoom);
      truth = zoomed(truth.data(), w, h, zoom);
      for (float& t : truth) t *= zoom;
      nocc = zoomed(nocc.data(), w, h, zoom);
      w *= zoom;
      h *= zoom;
    } else if (shrink > 1) {
      std::vector<std::uint32_t> s1(elems(w / shrink, h / shrink)), s2(s1.size());
      shrink_packed_colors(w, h, c1.data(), shrink, s1.data());
      shrink_packed_colors(w, h, c2.data(), shrink, s2.data());
      c1 = s1;
      c2 = s2;
      truth = sampled(truth.data(), w, h, shrink);
      for (float& t : truth) t /= shrink;
      nocc = sampled(nocc.data(), w, h, shrink);
      w /= shrink;
      h /= shrink;
    }
    if (swap) {
      std::swap(c1, c2);
      for (float& t : truth) t = -t;
    }
    int lo = 0, hi = 0;
    thread_pool pool(threads);
    std::vector<double> ms;
    std::string refusal;
    for (int run = 0; run < 9; ++run) {
      const auto start = std::chrono::steady_clock::now();
      refusal = estimate_disparity_range(w, h, c1.data(), c2.data(), pool, &lo, &hi);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(ms.begin(), ms.end());
    if (!refusal.empty()) {
      std::printf("%-12s refused: %s\n", argv[a], refusal.c_str());
      continue;
    }
    long long scored = 0, inside = 0;
    float gt_min = INFINITY, gt_max = -INFINITY;
    for (std::size_t p = 0; p < elems(w, h); ++p) {
      if (nocc[p] != 255 || !std::isfinite(truth[p])) continue;
      ++scored;
      gt_min = std::min(gt_min, truth[p]);
      gt_max = std::max(gt_max, truth[p]);
      if (truth[p] >= lo && truth[p] <= hi) ++inside;
    }
    std::string name = argv[a];
    name = name.substr(name.find_last_of('/', name.size() - 2) + 1);
    std::printf(
        "%-12s %9d %9d %9.1f %9.1f %10.3f %8.3f %10.2f %4.2f-%.2f\n", name.c_str(), lo, hi, gt_min,
        gt_max, 100.0 * inside / scored,
        fault.empty() && calib.ndisp > 0 ? (hi - lo + 1.0) * shrink / zoom / calib.ndisp : NAN,
        ms[4], ms.front(), ms.back());
  }
  return 0;
}
