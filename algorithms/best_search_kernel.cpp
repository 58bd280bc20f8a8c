// The fastest disparity search kernel this processor runs.
#include "algorithms/fast.h"

search_kernel best_search_kernel() {
  if (search_kernel_supported(search_kernel::avx512)) return search_kernel::avx512;
  if (search_kernel_supported(search_kernel::avx2)) return search_kernel::avx2;
  return search_kernel::portable;
}
