// The kernels chosen for this processor: the widest whose instructions both the processor and
// the operating system's saved register state allow, read here straight from CPUID and XGETBV.
// STEREO_EXPECTED_KERNEL (portable, avx2 or avx512), when set, is the kernel the run expects on
// top of that, as tools/qemu_cpu_check.sh sets it for each emulated processor model.
#include <cstdlib>
#include <string>

#include "algorithms/fast.h"
#include "gtest/gtest.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

struct processor_features {
  bool avx2_fma = false;  // AVX2 and FMA, with the YMM state saved by the system
  bool avx2 = false;      // AVX2 alone, with the YMM state saved
  bool avx512 = false;    // AVX-512 F, BW, DQ and VL, with the ZMM and mask state saved
};

processor_features features_of_this_processor() {
  processor_features f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  const bool osxsave = (ecx >> 27) & 1, fma = (ecx >> 12) & 1;
  unsigned long long xcr0 = 0;
  if (osxsave) {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    xcr0 = (static_cast<unsigned long long>(high) << 32) | low;
  }
  const bool ymm_saved = (xcr0 & 0x6) == 0x6;
  const bool zmm_saved = (xcr0 & 0xe6) == 0xe6;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const bool avx2 = (ebx >> 5) & 1;
  const bool avx512f = (ebx >> 16) & 1, avx512dq = (ebx >> 17) & 1;
  const bool avx512bw = (ebx >> 30) & 1, avx512vl = (ebx >> 31) & 1;
  f.avx2 = ymm_saved && avx2;
  f.avx2_fma = f.avx2 && fma;
  f.avx512 = zmm_saved && avx512f && avx512bw && avx512dq && avx512vl;
#endif
  return f;
}

const char* name_of(search_kernel kernel) {
  switch (kernel) {
    case search_kernel::avx512:
      return "avx512";
    case search_kernel::avx2:
      return "avx2";
    default:
      return "portable";
  }
}

const char* name_of(median_row_kernel kernel) {
  switch (kernel) {
    case median_row_kernel::avx512:
      return "avx512";
    case median_row_kernel::avx2:
      return "avx2";
    default:
      return "portable";
  }
}

TEST(KernelChoice, WidestKernelTheProcessorRuns) {
  const processor_features f = features_of_this_processor();
  const std::string search = f.avx512 ? "avx512" : f.avx2_fma ? "avx2" : "portable";
  const std::string median = f.avx512 ? "avx512" : f.avx2 ? "avx2" : "portable";
  EXPECT_EQ(name_of(best_search_kernel()), search);
  EXPECT_EQ(name_of(best_median_row_kernel()), median);
  EXPECT_EQ(search_kernel_supported(search_kernel::avx512), f.avx512);
  EXPECT_EQ(search_kernel_supported(search_kernel::avx2), f.avx2_fma);
  EXPECT_TRUE(search_kernel_supported(search_kernel::portable));
  EXPECT_EQ(median_row_kernel_supported(median_row_kernel::avx512), f.avx512);
  EXPECT_EQ(median_row_kernel_supported(median_row_kernel::avx2), f.avx2);
  EXPECT_TRUE(median_row_kernel_supported(median_row_kernel::portable));
}

TEST(KernelChoice, KernelExpectedForThisProcessorModel) {
  const char* expected = std::getenv("STEREO_EXPECTED_KERNEL");
  if (expected == nullptr || *expected == '\0') {
    GTEST_SKIP() << "STEREO_EXPECTED_KERNEL not set (runs under an emulated processor set it)";
  }
  EXPECT_STREQ(name_of(best_search_kernel()), expected);
  EXPECT_STREQ(name_of(best_median_row_kernel()), expected);
}

}  // namespace
