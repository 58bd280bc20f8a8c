// Scratch arrays of the fast stages, backed by 2 MB pages where the system offers them: an array
// of 256 kB or more then costs a few page faults instead of one per 4 kB.
#ifndef ALGORITHMS_HUGE_PAGE_ARRAY_H
#define ALGORITHMS_HUGE_PAGE_ARRAY_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class huge_page_array {
  static_assert(std::is_trivially_copyable_v<T>, "values are left uninitialised or zeroed");

 public:
  huge_page_array() = default;
  // n values, uninitialised unless zero is true.
  explicit huge_page_array(std::size_t n, bool zero = false) { reset(n, zero); }
  ~huge_page_array() { std::free(data_); }
  huge_page_array(const huge_page_array&) = delete;
  huge_page_array& operator=(const huge_page_array&) = delete;
  huge_page_array(huge_page_array&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }

  void reset(std::size_t n, bool zero = false) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    constexpr std::size_t kPage = std::size_t{1} << 21;
    const std::size_t bytes = (n == 0 ? 1 : n) * sizeof(T);
    void* p = nullptr;
    if (bytes >= kPage / 8) {
      const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
      p = std::aligned_alloc(kPage, rounded);
#ifdef MADV_HUGEPAGE
      if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    } else {
      p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    if (zero) std::memset(p, 0, bytes);
    data_ = static_cast<T*>(p);
    size_ = n;
  }

  T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t k) const { return data_[k]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

#endif  // ALGORITHMS_HUGE_PAGE_ARRAY_H
