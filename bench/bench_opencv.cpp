// bench_opencv: times OpenCV's semi-global and block matchers on a stereo pair, for comparison
// with the disparity search (built only when OpenCV's development files are installed).
//
//   bench_opencv <left image> <right image> <max_d> <block radius> <threads> [bm map]
//
// With a sixth argument, StereoBM's raw map of the left image is written there as an 8-bit map
// in tolvane's scaling (disparity d over 0..max_d becomes int(d / max_d * 255)): disparities
// rounded to whole pixels, beyond max_d clamped to it, and pixels BM leaves without a match 0.
// A map as noisy as a block matcher's, for timing the smoother on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/opencv_image.h"
#include "main/image_io.h"
#include "util/c_array.h"

namespace {

// StereoBM's 16ths of a pixel as the levels a written map of 0..max_d holds.
std::vector<int> bm_levels(const cv::Mat& disparity, int max_d) {
  std::vector<int> levels(static_cast<std::size_t>(disparity.rows) * disparity.cols, 0);
  for (int i = 0; i < disparity.rows; ++i) {
    for (int j = 0; j < disparity.cols; ++j) {
      const int v = disparity.at<short>(i, j);
      if (v < 0 || max_d <= 0) continue;
      const int d = std::min((v + 8) / 16, max_d);
      const double q = static_cast<double>(d) / static_cast<double>(max_d);
      levels[static_cast<std::size_t>(i) * disparity.cols + j] = static_cast<int>(q * 255.0);
    }
  }
  return levels;
}

template <typename F>
double best_of_3(F&& f) {
  double best = 1e30;
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench_opencv left right max_d radius threads\n");
    return 2;
  }
  int *raw1 = nullptr, *raw2 = nullptr, w = 0, h = 0;
  if (load_rgb_image(argv[1], &raw1, &w, &h) != 0) return 1;
  c_array<int> left(raw1);
  if (load_rgb_image(argv[2], &raw2, &w, &h) != 0) return 1;
  c_array<int> right(raw2);
  const int max_d = std::atoi(argv[3]);
  const int block = 2 * std::atoi(argv[4]) + 1;
  cv::setNumThreads(std::atoi(argv[5]));
  const int disparities = (max_d + 1 + 15) / 16 * 16;
  cv::Mat l = to_mat(left.get(), w, h), r = to_mat(right.get(), w, h), lg, rg, out;
  cv::cvtColor(l, lg, cv::COLOR_BGR2GRAY);
  cv::cvtColor(r, rg, cv::COLOR_BGR2GRAY);

  cv::Ptr<cv::StereoSGBM> sgbm = cv::StereoSGBM::create(0, disparities, 5);
  sgbm->setMode(cv::StereoSGBM::MODE_SGBM_3WAY);
  const double t_sgbm = best_of_3([&] { sgbm->compute(l, r, out); });
  cv::Ptr<cv::StereoBM> bm = cv::StereoBM::create(disparities, block < 5 ? 5 : block);
  const double t_bm = best_of_3([&] { bm->compute(lg, rg, out); });
  std::printf("opencv_sgbm_3way %.4f\nopencv_bm %.4f\n", t_sgbm, t_bm);
  if (argc > 6) {
    std::vector<int> levels = bm_levels(out, max_d);
    try {
      if (write_image(argv[6], levels.data(), w, h) != 0) return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_opencv: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
