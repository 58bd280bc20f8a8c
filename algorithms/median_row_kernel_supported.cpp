// Whether this processor runs a weighted-median row kernel.
#include "algorithms/fast.h"

bool median_row_kernel_supported(median_row_kernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  switch (kernel) {
    case median_row_kernel::avx512:
      // The same instructions as the widest search kernel.
      return search_kernel_supported(search_kernel::avx512);
    case median_row_kernel::avx2:
      return __builtin_cpu_supports("avx2");
    default:
      return true;
  }
#else
  return kernel == median_row_kernel::portable;
#endif
}
