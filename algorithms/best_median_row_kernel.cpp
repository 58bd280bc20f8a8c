// The weighted median's row kernel for this processor.
#include "algorithms/fast.h"

median_row_kernel best_median_row_kernel() {
  if (median_row_kernel_supported(median_row_kernel::avx512)) return median_row_kernel::avx512;
  if (median_row_kernel_supported(median_row_kernel::avx2)) return median_row_kernel::avx2;
  return median_row_kernel::portable;
}
