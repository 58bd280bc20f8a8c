// opencv_weighted_median: the whole program a user of OpenCV runs instead of quirel, for timing
// beside it as a process (built only when OpenCV's development files with ximgproc are
// installed).
//
//   opencv_weighted_median [--verbose] <guide image> <8-bit map> <threads> <output.png> [sigma]
//
// It decodes the colour guide and the 8-bit map with imread, smooths the map with ximgproc's
// fast weighted median (weightedMedianFilter, radius 9, WMF_EXP weights, SIGMA by default
// OpenCV's own 25.5) and encodes the result as a PNG. cv::setNumThreads gets <threads>. With
// --verbose each stage's seconds go to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/ximgproc/weighted_median_filter.hpp>
#include <string>

namespace {

class stage_clock {
 public:
  explicit stage_clock(bool verbose) : verbose_(verbose) {}
  // Prints the seconds since the previous mark (or the start) under NAME.
  void mark(const char* name) {
    const auto now = std::chrono::steady_clock::now();
    if (verbose_) {
      std::fprintf(stderr, "opencv_weighted_median: %s: %.3f s\n", name,
                   std::chrono::duration<double>(now - last_).count());
    }
    last_ = now;
  }

 private:
  bool verbose_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

cv::Mat read(const char* path, int flags) {
  cv::Mat m = cv::imread(path, flags);
  if (m.empty()) throw std::runtime_error(std::string("cannot read the image ") + path);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--verbose") == 0) {
    verbose = true;
    first = 2;
  }
  const int count = argc - first;
  if (count != 4 && count != 5) {
    std::fprintf(stderr,
                 "usage: opencv_weighted_median [--verbose] guide map threads output.png "
                 "[sigma]\n");
    return 2;
  }
  char** arg = argv + first;
  const int threads = std::atoi(arg[2]);
  const double sigma = count == 5 ? std::atof(arg[4]) : 25.5;
  if (threads < 1 || !(sigma > 0.0)) {
    std::fprintf(stderr, "opencv_weighted_median: threads and sigma must be positive\n");
    return 2;
  }
  try {
    stage_clock clock(verbose);
    cv::setNumThreads(threads);
    const cv::Mat guide = read(arg[0], cv::IMREAD_COLOR);
    const cv::Mat map = read(arg[1], cv::IMREAD_GRAYSCALE);
    if (guide.size() != map.size()) {
      throw std::runtime_error("the guide and the map differ in size");
    }
    clock.mark("decoding the guide and the map");
    cv::Mat smoothed;
    cv::ximgproc::weightedMedianFilter(guide, map, smoothed, 9, sigma, cv::ximgproc::WMF_EXP);
    clock.mark("weighted median, radius 9");
    if (!cv::imwrite(arg[3], smoothed)) {
      throw std::runtime_error(std::string("cannot write ") + arg[3]);
    }
    clock.mark("encoding the map");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opencv_weighted_median: %s\n", e.what());
    return 1;
  }
  return 0;
}
