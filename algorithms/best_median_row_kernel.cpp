// The weighted median's row kernel for this processor.
#include "algorithms/fast.h"

median_row_kernel best_median_row_kernel() {
  // The wide row kernel needs the instructions of the widest search kernel.
  return search_kernel_supported(search_kernel::avx512) ? median_row_kernel::avx512
                                                         : median_row_kernel::portable;
}
