// The AVX2 disparity search kernel that also keeps the window sums beside each pixel's best,
// for sub-pixel disparities: the same file built apart, so that the plain kernel's code stays as
// it is.
#define STEREO_KERNEL_NEIGHBOURS
#include "algorithms/disparity_search_kernel_avx2.cpp"
