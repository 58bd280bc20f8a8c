// normalize_image through a table of the values a disparity map holds.
#include <cstddef>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"

namespace {

// Level, or its low byte, into out.
template <typename Level>
void normalize_into(const int* in_arr, Level* out_arr, std::size_t count, int minimum,
                    int maximum) {
  // The values minimum - 1 ("nothing won") .. maximum, each scaled by normalize_image itself.
  const long long lo = static_cast<long long>(minimum) - 1;
  const long long hi = maximum;
  constexpr long long kMostEntries = 1 << 16;
  std::vector<int> values, table;
  if (hi >= lo && hi - lo < kMostEntries) {
    values.resize(static_cast<std::size_t>(hi - lo + 1));
    table.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      values[k] = static_cast<int>(lo + static_cast<long long>(k));
    }
    normalize_image(values.data(), table.data(), static_cast<int>(values.size()), minimum, maximum);
  }
  for (std::size_t p = 0; p < count; ++p) {
    const long long v = in_arr[p];
    if (!table.empty() && v >= lo && v <= hi) {
      out_arr[p] = static_cast<Level>(table[static_cast<std::size_t>(v - lo)]);
    } else {
      int value = in_arr[p];
      int level = 0;
      normalize_image(&value, &level, 1, minimum, maximum);
      out_arr[p] = static_cast<Level>(level);
    }
  }
}

}  // namespace

void normalize_image_fast(const int* in_arr, int* out_arr, std::size_t count, int minimum,
                          int maximum) {
  normalize_into(in_arr, out_arr, count, minimum, maximum);
}

void normalize_image_fast(const int* in_arr, unsigned char* out_arr, std::size_t count,
                          int minimum, int maximum) {
  normalize_into(in_arr, out_arr, count, minimum, maximum);
}
