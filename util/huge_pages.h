// Large image buffers on 2 MB pages. A buffer of a few megabytes otherwise costs one page fault
// per 4 kB the first time it is written, which on some machines takes longer than decoding or
// encoding the image itself.
#ifndef UTIL_HUGE_PAGES_H
#define UTIL_HUGE_PAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Asks the system to back the 2 MB-aligned part of [p, p + bytes) with huge pages when it is
// first touched. Only advice: memory already touched, small buffers and systems without huge
// pages are left as they are. p must come from malloc, calloc or new.
inline void advise_huge_pages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kPage = std::uintptr_t{1} << 21;
  if (p == nullptr || bytes < kPage) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Memory for a large image buffer, released with free like malloc's: a buffer of 4 MB or more is
// aligned to 2 MB and advised to huge pages as a whole. zero: every byte set to 0, as calloc
// would. Returns null when there is not enough memory.
inline void* alloc_image_buffer(std::size_t bytes, bool zero = false) {
  constexpr std::size_t kPage = std::size_t{1} << 21;
  if (bytes < 2 * kPage) return zero ? std::calloc(bytes > 0 ? bytes : 1, 1) : std::malloc(bytes);
  if (bytes > SIZE_MAX - kPage) return nullptr;
  const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
  void* p = nullptr;
  if (posix_memalign(&p, kPage, rounded) != 0) return nullptr;
  advise_huge_pages(p, rounded);
  if (zero) std::memset(p, 0, bytes);
  return p;
}

#endif  // UTIL_HUGE_PAGES_H
