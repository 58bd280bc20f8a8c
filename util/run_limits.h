// The bounds of a run, named once: the memory a run holds for each pixel of its images, and the
// most threads a run takes.
#ifndef UTIL_RUN_LIMITS_H
#define UTIL_RUN_LIMITS_H

#include <cstdint>

// A match holds both images, the four maps and the scratch arrays of the disparity search:
// about 96 bytes a pixel.
constexpr std::uint64_t kMatchRunBytesPerPixel = 96;
// A smoothing holds the reference image, the map and the smoothing's planes, guide and result:
// about 64 bytes a pixel.
constexpr std::uint64_t kSmoothRunBytesPerPixel = 64;
// More threads than this only cost memory: every disparity-search thread holds its own state.
constexpr int kMaxThreads = 1024;

#endif  // UTIL_RUN_LIMITS_H
