// normalize_image through a table of the values a disparity map holds.
#include <cstddef>
#include <vector>

#include "algorithms/algorithms.h"
#include "algorithms/fast.h"

// Scales every level of a small range once with normalize_image, so that apply_into turns most
// work into a table lookup. A value outside the range, or any value when the table is empty, goes
// through a one-element normalize_image call with the same bounds, so both routes give the same
// level. The normalize_image_fast overloads build the table for a single call; a kept object
// reuses it.
normalized_levels::normalized_levels(int minimum, int maximum)
    : minimum_(minimum), maximum_(maximum), lo_(static_cast<long long>(minimum) - 1) {
  // The values minimum - 1 ("nothing won") .. maximum, each scaled by normalize_image itself.
  const long long hi = maximum;
  constexpr long long kMostEntries = 1 << 16;
  // The table stays empty when the bounds differ by too much or maximum is below minimum - 1.
  // Bounds 0 and 64 give 66 entries, index 0 standing for -1.
  if (hi >= lo_ && hi - lo_ < kMostEntries) {
    std::vector<int> values(static_cast<std::size_t>(hi - lo_ + 1));
    table_.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      values[k] = static_cast<int>(lo_ + static_cast<long long>(k));
    }
    normalize_image(values.data(), table_.data(), static_cast<int>(values.size()), minimum,
                    maximum);
  }
}

// Level, or its low byte, into out.
template <typename Level>
void normalized_levels::apply_into(const int* in_arr, Level* out_arr, std::size_t count) const {
  const long long hi = maximum_;
  for (std::size_t p = 0; p < count; ++p) {
    const long long v = in_arr[p];
    if (!table_.empty() && v >= lo_ && v <= hi) {
      // For bytes the cast wraps modulo 256: with bounds 0 and 64, -1 scales to -3 and is stored
      // as 253.
      out_arr[p] = static_cast<Level>(table_[static_cast<std::size_t>(v - lo_)]);
    } else {
      int value = in_arr[p];
      int level = 0;
      normalize_image(&value, &level, 1, minimum_, maximum_);
      out_arr[p] = static_cast<Level>(level);
    }
  }
}

void normalized_levels::apply(const int* in_arr, int* out_arr, std::size_t count) const {
  apply_into(in_arr, out_arr, count);
}

void normalized_levels::apply(const int* in_arr, unsigned char* out_arr, std::size_t count) const {
  apply_into(in_arr, out_arr, count);
}

void normalize_image_fast(const int* in_arr, int* out_arr, std::size_t count, int minimum,
                          int maximum) {
  normalized_levels(minimum, maximum).apply(in_arr, out_arr, count);
}

void normalize_image_fast(const int* in_arr, unsigned char* out_arr, std::size_t count, int minimum,
                          int maximum) {
  normalized_levels(minimum, maximum).apply(in_arr, out_arr, count);
}
