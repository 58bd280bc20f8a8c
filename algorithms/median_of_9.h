// The pieces of the 3 x 3 medians: the selection network for the 5th smallest of nine values, in
// 19 compare-exchanges that the compiler can turn into vector minima and maxima, and the middle
// of a window clipped by the image border.
#ifndef ALGORITHMS_MEDIAN_OF_9_H
#define ALGORITHMS_MEDIAN_OF_9_H

#include <algorithm>

namespace median_network {

template <typename T>
inline void order(T& a, T& b) {
  const T lo = std::min(a, b);
  b = std::max(a, b);
  a = lo;
}

template <typename T>
inline T median_of_9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8) {
  order(p1, p2);
  order(p4, p5);
  order(p7, p8);
  order(p0, p1);
  order(p3, p4);
  order(p6, p7);
  order(p1, p2);
  order(p4, p5);
  order(p7, p8);
  order(p0, p3);
  order(p5, p8);
  order(p4, p7);
  order(p3, p6);
  order(p1, p4);
  order(p2, p5);
  order(p4, p7);
  order(p4, p2);
  order(p6, p4);
  order(p4, p2);
  return p4;
}

// The middle of k <= 9 values (the upper middle for an even k), which it sorts in place.
inline int middle_of(int* values, int k) {
  for (int a = 1; a < k; ++a) {
    const int x = values[a];
    int b = a;
    for (; b > 0 && values[b - 1] > x; --b) values[b] = values[b - 1];
    values[b] = x;
  }
  return values[k / 2];
}

}  // namespace median_network

#endif  // ALGORITHMS_MEDIAN_OF_9_H
