// Scratch arrays of the fast stages. An array of 256 kB or more is mapped directly from the
// system, on 2 MB pages where the system offers them: it then costs a few page faults instead
// of one per 4 kB, and its memory goes back to the system as soon as it is released (a malloc
// arena of a worker thread could keep it, adding to the peak of later stages).
#ifndef ALGORITHMS_HUGE_PAGE_ARRAY_H
#define ALGORITHMS_HUGE_PAGE_ARRAY_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "util/huge_pages.h"

// Raw memory for huge_page_array: `bytes` bytes aligned to 2 MB when mapped.
class huge_page_memory {
 public:
  static constexpr std::size_t kPage = std::size_t{1} << 21;

  huge_page_memory() = default;
  explicit huge_page_memory(std::size_t bytes) { reset(bytes); }
  ~huge_page_memory() { release(); }
  huge_page_memory(const huge_page_memory&) = delete;
  huge_page_memory& operator=(const huge_page_memory&) = delete;
  huge_page_memory(huge_page_memory&& other) noexcept : data_(other.data_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.mapped_ = 0;
  }
  huge_page_memory& operator=(huge_page_memory&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      mapped_ = other.mapped_;
      other.data_ = nullptr;
      other.mapped_ = 0;
    }
    return *this;
  }

  void reset(std::size_t bytes) {
    release();
    if (bytes < kPage / 8) {
      data_ = std::malloc(bytes == 0 ? 1 : bytes);
      if (data_ == nullptr) throw std::bad_alloc();
      return;
    }
    if (bytes > SIZE_MAX - 2 * kPage) throw std::bad_alloc();
    const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    // Map one page more than needed and unmap the ends, so that the array starts on a 2 MB
    // boundary.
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
    populate(aligned, rounded);
    data_ = aligned;
    mapped_ = rounded;
  }

  // Takes over p, memory from malloc (or alloc_image_buffer), to be released with free.
  void adopt(void* p) {
    release();
    data_ = p;
  }

  void* data() const { return data_; }
  // True when the memory reads as zero without being written (a fresh mapping).
  bool zeroed() const { return mapped_ != 0; }

 private:
  void release() {
    if (mapped_ != 0) {
      munmap(data_, mapped_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    mapped_ = 0;
  }

  void* data_ = nullptr;
  std::size_t mapped_ = 0;
};

template <typename T>
class huge_page_array {
  static_assert(std::is_trivially_copyable_v<T>, "values are left uninitialised or zeroed");

 public:
  huge_page_array() = default;
  // n values, uninitialised unless zero is true.
  explicit huge_page_array(std::size_t n, bool zero = false) { reset(n, zero); }

  void reset(std::size_t n, bool zero = false) {
    memory_.reset(n * sizeof(T));
    if (zero && !memory_.zeroed()) std::memset(memory_.data(), 0, n * sizeof(T));
    size_ = n;
  }

  // Takes over n values at p, an array from malloc (or alloc_image_buffer).
  void adopt(T* p, std::size_t n) {
    memory_.adopt(p);
    size_ = n;
  }

  T* data() const { return static_cast<T*>(memory_.data()); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t k) const { return data()[k]; }

 private:
  huge_page_memory memory_;
  std::size_t size_ = 0;
};

#endif  // ALGORITHMS_HUGE_PAGE_ARRAY_H
