// An RGB image array as the BGR matrix OpenCV's matchers take (benchmarks only).
#ifndef BENCH_OPENCV_IMAGE_H
#define BENCH_OPENCV_IMAGE_H

#include <cstddef>
#include <opencv2/core.hpp>

inline cv::Mat to_mat(const int* rgb, int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const int* p = rgb + 3 * (static_cast<std::size_t>(i) * w + j);
      // OpenCV keeps blue first.
      m.at<cv::Vec3b>(i, j) =
          cv::Vec3b(static_cast<unsigned char>(p[2]), static_cast<unsigned char>(p[1]),
                    static_cast<unsigned char>(p[0]));
    }
  }
  return m;
}

#endif  // BENCH_OPENCV_IMAGE_H
