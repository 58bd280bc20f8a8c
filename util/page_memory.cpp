// The memory of page_array: mapped on 2 MB pages when large, from the heap when small.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/page_memory.h"

void page_memory::reset(std::size_t bytes, bool zero, bool populate_now) {
  release();
  if (bytes < kPage / 8) {
    // Rounded up to whole 64-byte lines, as aligned_alloc asks.
    const std::size_t rounded = (bytes + 63) / 64 * 64;
    data_ = std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
    if (data_ == nullptr) throw std::bad_alloc();
    if (zero) std::memset(data_, 0, bytes);
    return;
  }
  if (bytes > SIZE_MAX - 2 * kPage) throw std::bad_alloc();
  // Whole 4 kB pages: the 2 MB pages back every whole 2 MB of it, and the rest takes small
  // pages, so that an array of a few megabytes does not hold up to 2 MB it never uses.
  constexpr std::size_t kSmallPage = 4096;
  const std::size_t rounded = (bytes + kSmallPage - 1) / kSmallPage * kSmallPage;
  // Map one 2 MB page more than needed and unmap the ends, so that the array starts on a 2 MB
  // boundary. A fresh mapping reads as zero.
  void* raw =
      mmap(nullptr, rounded + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::size_t head = static_cast<std::size_t>(((start + kPage - 1) & ~(kPage - 1)) - start);
  char* aligned = static_cast<char*>(raw) + head;
  if (head > 0) munmap(raw, head);
  if (kPage - head > 0) munmap(aligned + rounded, kPage - head);
#ifdef MADV_HUGEPAGE
  madvise(aligned, rounded, MADV_HUGEPAGE);
#endif
  if (populate_now) populate(aligned, rounded);
  data_ = aligned;
  mapped_ = rounded;
}

void page_memory::adopt(void* p) {
  release();
  data_ = p;
}

void page_memory::release() noexcept {
  if (mapped_ != 0) {
    munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = 0;
}
