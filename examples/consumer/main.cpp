// Matches a stereo pair with the installed stereo toolkit and prints what it found.
#include <stereo_toolkit/stereo.h>

#include <cstdio>
#include <cstdlib>

// Exits with 2 on a wrong argument count, 1 when loading or matching throws stereo::error, and 0
// after printing the summary.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LEFT RIGHT MIN_DISPARITY MAX_DISPARITY\n", argv[0]);
    return 2;
  }
  try {
    stereo::match_params params;
    params.min_disparity = std::atoi(argv[3]);
    params.max_disparity = std::atoi(argv[4]);
    const stereo::match_result r =
        stereo::match(stereo::load_rgb(argv[1]), stereo::load_rgb(argv[2]), params);
    // Wide totals: 5000 x 5000 pixels at disparity 100 add up to 2,500,000,000, past a 32-bit int.
    long long sum = 0, consistent = 0;
    for (int d : r.left_disparity.data) sum += d;
    // The comparison adds 1 for a value of 255 and 0 otherwise.
    for (unsigned char o : r.left_occlusion.data) consistent += o == 255;
    std::printf("stereo toolkit %s: %d x %d, disparities adding up to %lld, %lld consistent\n",
                stereo::version(), r.left_disparity.width, r.left_disparity.height, sum,
                consistent);
  } catch (const stereo::error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
