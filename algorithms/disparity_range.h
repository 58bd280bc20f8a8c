// The disparity range of a stereo pair estimated from its images alone, for a run that is given
// none: a search of reduced copies of the pair over a wide range, narrowed level by level.
#ifndef ALGORITHMS_DISPARITY_RANGE_H
#define ALGORITHMS_DISPARITY_RANGE_H

#include <cstdint>
#include <string>

#include "util/thread_pool.h"

// The refusal of estimate_disparity_range for a pair without texture to match.
inline constexpr const char* kNoTextureRefusal =
    "the images have no texture to estimate a disparity range from; give the range";

// Estimates the range [*pmin_d, *pmax_d] of image 1's disparities against image 2 (colours packed
// R | G << 8 | B << 16 a pixel, width x height each, width at least 2) on the pool's workers. Both maps of a reduced copy of the pair are searched over half its width either way
// and checked against each other; the consistent disparities' robust extremes set a narrower
// search of a finer copy, whose extremes, scaled back and widened by a margin, give the range.
// Returns "" or, leaving the range alone, kNoTextureRefusal when the images have no texture or
// too few pixels match consistently.
std::string estimate_disparity_range(int width, int height, const std::uint32_t* rgb1_arr,
                                     const std::uint32_t* rgb2_arr, thread_pool& pool,
                                     int* pmin_d, int* pmax_d);

// The colours of a copy reduced `factor` times in each direction ((width / factor) x (height /
// factor), the columns and rows beyond left out): each sample the rounded mean of its factor x
// factor block.
void shrink_packed_colors(int width, int height, const std::uint32_t* rgb_arr, int factor,
                           std::uint32_t* out_arr);

#endif  // ALGORITHMS_DISPARITY_RANGE_H
