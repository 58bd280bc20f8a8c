// Whether this processor runs a disparity search kernel.
#include "algorithms/fast.h"

bool search_kernel_supported(search_kernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  switch (kernel) {
    case search_kernel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    case search_kernel::avx2:
      // The AVX2 kernel computes the colour term with one fused multiply-add.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    default:
      return true;
  }
#else
  return kernel == search_kernel::portable;
#endif
}
