// Page-aligned memory for large image buffers and scratch arrays: whole 4 kB pages, the 2 MB-aligned
// part advised to huge pages, and pages brought in at once where that helps. A buffer of a few
// megabytes otherwise costs one page fault per 4 kB the first time it is written, which on some
// machines takes longer than decoding or encoding the image itself.
#ifndef UTIL_PAGE_MEMORY_H
#define UTIL_PAGE_MEMORY_H

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

// Makes the C library map every allocation of 256 kB or more on its own and give it back when it
// is freed. By default the threshold rises to the size of each large block freed, after which
// blocks of that size come from the heap, whose free parts are seldom given back: a run that
// allocates and frees image buffers stage after stage then holds tens of megabytes it no longer
// uses. Called once at the start of a program.
inline void map_large_allocations() {
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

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

// Has the system give a fresh buffer its pages at once, [p, p + bytes) being page-aligned:
// one call instead of a page fault for each page, which costs the most where the system runs in
// a virtual machine. Only a request: older systems touch the pages as they are first written.
inline void populate(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  madvise(p, bytes, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Memory for a large image buffer, released with free like malloc's: a buffer of 512 kB or more
// is aligned to 2 MB, advised to huge pages (its whole 2 MB; the rest takes 4 kB pages) and given
// its pages at once. zero: every byte set to 0, as calloc would. Returns null when there is not
// enough memory.
inline void* alloc_image_buffer(std::size_t bytes, bool zero = false) {
  constexpr std::size_t kPage = std::size_t{1} << 21;
  if (bytes < kPage / 4) return zero ? std::calloc(bytes > 0 ? bytes : 1, 1) : std::malloc(bytes);
  if (bytes > SIZE_MAX - kPage) return nullptr;
  // Whole 4 kB pages: the part past the last whole 2 MB takes small pages.
  const std::size_t rounded = (bytes + 4095) / 4096 * 4096;
  void* p = nullptr;
  if (posix_memalign(&p, kPage, rounded) != 0) return nullptr;
  advise_huge_pages(p, rounded);
  populate(p, rounded);
  if (zero) std::memset(p, 0, bytes);
  return p;
}

// A std::vector whose storage comes from alloc_image_buffer.
template <typename T>
struct image_buffer_allocator {
  using value_type = T;
  image_buffer_allocator() = default;
  template <typename U>
  image_buffer_allocator(const image_buffer_allocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = alloc_image_buffer(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <typename U>
  bool operator==(const image_buffer_allocator<U>&) const {
    return true;
  }
};
template <typename T>
using image_vector = std::vector<T, image_buffer_allocator<T>>;

// --- Scratch arrays ---
// Raw memory for page_array and the search kernels' buffers. `bytes` of 256 kB or more are
// mapped directly from the system, aligned to 2 MB and advised to huge pages: they cost a few
// page faults instead of one per 4 kB, and go back to the system as soon as they are released
// (a malloc arena of a worker thread could keep them, adding to the peak of later stages).
// Smaller ones come from the heap, aligned to 64 bytes. Unlike alloc_image_buffer's memory,
// which callers release with free, this memory belongs to its object. Everything that touches
// the memory is out of line, compiled for plain x86-64: kernels built for wider instruction sets
// include this header without sharing a copy of it.
class page_memory {
 public:
  static constexpr std::size_t kPage = std::size_t{1} << 21;

  page_memory() = default;
  explicit page_memory(std::size_t bytes, bool zero = false) { reset(bytes, zero); }
  ~page_memory() { release(); }
  page_memory(const page_memory&) = delete;
  page_memory& operator=(const page_memory&) = delete;
  page_memory(page_memory&& other) noexcept : data_(other.data_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.mapped_ = 0;
  }
  page_memory& operator=(page_memory&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      mapped_ = other.mapped_;
      other.data_ = nullptr;
      other.mapped_ = 0;
    }
    return *this;
  }

  // Fresh memory of `bytes` bytes; zero: every byte reads as 0. populate: large memory gets its
  // pages now, on the calling thread; otherwise the thread that first writes a page brings it
  // in (for arrays that several threads first write at once). Throws std::bad_alloc.
  void reset(std::size_t bytes, bool zero = false, bool populate = true);
  // Takes over p, memory from malloc (or alloc_image_buffer), to be released with free.
  void adopt(void* p);

  void* data() const { return data_; }

 private:
  void release() noexcept;

  void* data_ = nullptr;
  std::size_t mapped_ = 0;
};

template <typename T>
class page_array {
  static_assert(std::is_trivially_copyable_v<T>, "values are left uninitialised or zeroed");

 public:
  page_array() = default;
  // n values, uninitialised unless zero is true; populate as for page_memory::reset.
  explicit page_array(std::size_t n, bool zero = false, bool populate = true) {
    reset(n, zero, populate);
  }

  void reset(std::size_t n, bool zero = false, bool populate = true) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    memory_.reset(n * sizeof(T), zero, populate);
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
  page_memory memory_;
  std::size_t size_ = 0;
};

#endif  // UTIL_PAGE_MEMORY_H
