// Index of the first bin where the running sum of the weights reaches half the total.
#include "algorithms/algorithms.h"

int median_histo(int min_d, int max_d, double* histo_arr) {
  const int n = max_d - min_d + 1;
  double total = 0.0;
  for (int b = 0; b < n; ++b) total += histo_arr[b];
  const double half = 0.5 * total;
  // Written as a negation so that a total that is not a number fails too.
  if (!(half > 0.0)) error_handler("median_histo");

  // First scan: stop at the first bin whose running sum reaches half.
  int first = n;
  double sum = 0.0;
  for (int b = 0; b < n; ++b) {
    sum += histo_arr[b];
    if (sum >= half) {
      first = b;
      break;
    }
  }
  // Second scan, written independently: it must stop inside the histogram, at the same bin.
  int second = -1;
  double running = 0.0;
  do {
    ++second;
    if (second >= n) error_handler("median_histo");
    running += histo_arr[second];
  } while (!(running >= half));
  if (first != second) error_handler("median_histo");
  return first;
}
