// opencv_sgbm_map: OpenCV's semi-global matcher on a stereo pair, its left disparity map written
// as a float32 PFM file, for scoring beside tolvane's (built only when OpenCV's development files
// are installed).
//
//   opencv_sgbm_map <left image> <right image> <max_d> <output.pfm>
//
// The matcher's settings are the usual ones for colour images: 3-way mode, minimum disparity 0,
// max_d + 1 disparities rounded up to a multiple of 16, block size 5, P1 = 8 x 3 x 5^2 = 600,
// P2 = 32 x 3 x 5^2 = 2400, disp12MaxDiff 1, uniqueness ratio 10, speckle window 100 and range
// 32 (2 pixels), preFilterCap 63. Its 16ths of a pixel are divided by 16; pixels it leaves
// without a disparity (negative values) are written as infinity, the PFM mark of an unknown one.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

#include "bench/opencv_image.h"
#include "main/image_io.h"
#include "pfm/pfm.h"
#include "util/c_array.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: opencv_sgbm_map left right max_d output.pfm\n");
    return 2;
  }
  try {
    int *raw1 = nullptr, *raw2 = nullptr, w = 0, h = 0;
    if (load_rgb_image(argv[1], &raw1, &w, &h) != 0) return 1;
    c_array<int> left(raw1);
    if (load_rgb_image(argv[2], &raw2, &w, &h) != 0) return 1;
    c_array<int> right(raw2);
    const int max_d = std::atoi(argv[3]);
    const int disparities = (max_d + 1 + 15) / 16 * 16;
    cv::Ptr<cv::StereoSGBM> sgbm = cv::StereoSGBM::create(0, disparities, 5, 600, 2400, 1, 63, 10,
                                                          100, 32, cv::StereoSGBM::MODE_SGBM_3WAY);
    cv::Mat out;
    sgbm->compute(to_mat(left.get(), w, h), to_mat(right.get(), w, h), out);
    std::vector<float> map(static_cast<std::size_t>(w) * h);
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        const short v = out.at<short>(i, j);
        map[static_cast<std::size_t>(i) * w + j] =
            v < 0 ? std::numeric_limits<float>::infinity() : static_cast<float>(v) / 16.0f;
      }
    }
    write_float_arr_into_pfm(argv[4], map.data(), w, h);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opencv_sgbm_map: %s\n", e.what());
    return 1;
  }
  return 0;
}
