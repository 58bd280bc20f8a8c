// Owners for the malloc-based arrays that cross the library boundary, and overflow-free sizes.
#ifndef UTIL_C_ARRAY_H
#define UTIL_C_ARRAY_H

#include <cstddef>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// An array from malloc/calloc, released with free.
template <typename T>
using c_array = std::unique_ptr<T[], FreeDeleter>;

// Element count of a width x height image with k values per pixel, computed in size_t.
inline std::size_t elems(int w, int h, int k = 1) {
  return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(k);
}

#endif  // UTIL_C_ARRAY_H
