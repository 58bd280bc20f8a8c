// opencv_pipeline: the whole program a user of OpenCV runs instead of tolvane, for timing beside
// it as a process (built only when OpenCV's development files with ximgproc are installed).
//
//   opencv_pipeline [--verbose] [--pfm FILE] <left image> <right image> <max_d> <threads>
//                   <filtered map> <left raw map> <right raw map>
//
// It decodes both images with imread, runs StereoSGBM in 3-way mode for the left image and its
// right matcher (ximgproc::createRightMatcher) for the right one, filters the left map with
// ximgproc's DisparityWLSFilter and its left-right check (lambda 8000, sigma 1.5), and encodes
// the filtered map and both raw maps as 8-bit PNGs in tolvane's scaling (whole disparities d
// of 0..max_d as gray level int(d / max_d * 255); pixels without a disparity 0), which ravlin
// scores like tolvane's maps. cv::setNumThreads gets <threads>. With --verbose each stage's
// seconds go to standard error. With --pfm FILE the filtered map's disparities also go to FILE
// as a Middlebury PFM: float, the stored sixteenths divided by 16, +inf where there is none.
//
// The matcher's settings are those of opencv_sgbm_map: minimum disparity 0, max_d + 1
// disparities rounded up to a multiple of 16, block size 5, P1 = 8 x 3 x 5^2 = 600, P2 = 32 x 3 x 5^2 = 2400,
// disp12MaxDiff 1, preFilterCap 63, uniqueness ratio 10, speckle window 100 and range 32.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/ximgproc/disparity_filter.hpp>
#include <string>
#include <vector>

namespace {

class stage_clock {
 public:
  explicit stage_clock(bool verbose) : verbose_(verbose) {}
  // Prints the seconds since the previous mark (or the start) under NAME.
  void mark(const char* name) {
    const auto now = std::chrono::steady_clock::now();
    if (verbose_) {
      std::fprintf(stderr, "opencv_pipeline: %s: %.3f s\n", name,
                   std::chrono::duration<double>(now - last_).count());
    }
    last_ = now;
  }

 private:
  bool verbose_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

cv::Mat read_color(const char* path) {
  cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
  if (m.empty()) throw std::runtime_error(std::string("cannot read the image ") + path);
  return m;
}

void write_png(const char* path, const cv::Mat& map) {
  if (!cv::imwrite(path, map)) throw std::runtime_error(std::string("cannot write ") + path);
}

// Disparities in 16ths of a pixel, SIGN times the stored value, as the gray levels of tolvane's
// maps: rounded to whole pixels d, clamped to 0..max_d, level int(d / max_d * 255). Pixels that
// hold INVALID, or a negative disparity, become 0.
cv::Mat levels_of(const cv::Mat& sixteenths, int sign, int max_d, short invalid) {
  std::vector<unsigned char> level_of(static_cast<std::size_t>(max_d) + 1);
  for (int d = 0; d <= max_d; ++d) {
    const double q = static_cast<double>(d) / static_cast<double>(max_d);
    level_of[static_cast<std::size_t>(d)] = static_cast<unsigned char>(q * 255.0);
  }
  cv::Mat levels(sixteenths.size(), CV_8U);
  for (int i = 0; i < sixteenths.rows; ++i) {
    const short* in = sixteenths.ptr<short>(i);
    unsigned char* out = levels.ptr<unsigned char>(i);
    for (int j = 0; j < sixteenths.cols; ++j) {
      const int v = sign * in[j];
      out[j] = in[j] == invalid || v < 0 ? 0 : level_of[std::min((v + 8) / 16, max_d)];
    }
  }
  return levels;
}

// The filtered map as a Middlebury PFM (float32, little-endian, bottom row first): each stored
// value divided by 16, and +inf where it is INVALID or negative.
void write_pfm(const char* path, const cv::Mat& sixteenths, short invalid) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) throw std::runtime_error(std::string("cannot write ") + path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, std::fclose);
  std::fprintf(f, "Pf\n%d %d\n-1\n", sixteenths.cols, sixteenths.rows);
  std::vector<unsigned char> row(static_cast<std::size_t>(sixteenths.cols) * 4);
  for (int i = sixteenths.rows - 1; i >= 0; --i) {
    const short* in = sixteenths.ptr<short>(i);
    for (int j = 0; j < sixteenths.cols; ++j) {
      const float d = in[j] == invalid || in[j] < 0 ? std::numeric_limits<float>::infinity()
                                                    : static_cast<float>(in[j]) / 16.0f;
      std::uint32_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      for (int b = 0; b < 4; ++b) {
        row[static_cast<std::size_t>(j) * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
      }
    }
    if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) {
      throw std::runtime_error(std::string("cannot write ") + path);
    }
  }
  if (std::fclose(file.release()) != 0) {
    throw std::runtime_error(std::string("cannot write ") + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  const char* pfm = nullptr;
  int first = 1;
  while (first < argc) {
    if (std::strcmp(argv[first], "--verbose") == 0) {
      verbose = true;
      first += 1;
    } else if (std::strcmp(argv[first], "--pfm") == 0 && first + 1 < argc) {
      pfm = argv[first + 1];
      first += 2;
    } else {
      break;
    }
  }
  if (argc - first != 7) {
    std::fprintf(stderr,
                 "usage: opencv_pipeline [--verbose] [--pfm filtered.pfm] left right max_d "
                 "threads filtered.png left_raw.png right_raw.png\n");
    return 2;
  }
  char** arg = argv + first;
  const int max_d = std::atoi(arg[2]);
  const int threads = std::atoi(arg[3]);
  if (max_d < 1 || threads < 1) {
    std::fprintf(stderr, "opencv_pipeline: max_d and threads must be 1 or more\n");
    return 2;
  }
  try {
    stage_clock clock(verbose);
    cv::setNumThreads(threads);
    const cv::Mat left = read_color(arg[0]);
    const cv::Mat right = read_color(arg[1]);
    clock.mark("decoding both images");

    const int disparities = (max_d + 1 + 15) / 16 * 16;
    const int block = 5;
    cv::Ptr<cv::StereoSGBM> left_matcher =
        cv::StereoSGBM::create(0, disparities, block, 8 * 3 * block * block,
                               32 * 3 * block * block, 1, 63, 10, 100, 32,
                               cv::StereoSGBM::MODE_SGBM_3WAY);
    cv::Ptr<cv::StereoMatcher> right_matcher = cv::ximgproc::createRightMatcher(left_matcher);
    cv::Ptr<cv::ximgproc::DisparityWLSFilter> wls =
        cv::ximgproc::createDisparityWLSFilter(left_matcher);
    wls->setLambda(8000.0);
    wls->setSigmaColor(1.5);

    cv::Mat left_disparity, right_disparity, filtered;
    left_matcher->compute(left, right, left_disparity);
    clock.mark("StereoSGBM, left map");
    right_matcher->compute(right, left, right_disparity);
    clock.mark("right matcher, right map");
    wls->filter(left_disparity, left, filtered, right_disparity);
    clock.mark("WLS filter with the left-right check");

    // Both matchers mark a pixel without a disparity with (their minimum disparity - 1) x 16;
    // the right matcher's disparities are negative.
    const auto invalid_of = [](const cv::Ptr<cv::StereoMatcher>& m) {
      return static_cast<short>((m->getMinDisparity() - 1) * 16);
    };
    write_png(arg[4], levels_of(filtered, 1, max_d, invalid_of(left_matcher)));
    write_png(arg[5], levels_of(left_disparity, 1, max_d, invalid_of(left_matcher)));
    write_png(arg[6], levels_of(right_disparity, -1, max_d, invalid_of(right_matcher)));
    clock.mark("encoding the three maps");
    if (pfm != nullptr) {
      write_pfm(pfm, filtered, invalid_of(left_matcher));
      clock.mark("writing the filtered map's PFM");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opencv_pipeline: %s\n", e.what());
    return 1;
  }
  return 0;
}
