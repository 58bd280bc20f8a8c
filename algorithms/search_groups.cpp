// The number of groups of disparities that the workers of one search claim.
#include "algorithms/search_kernel.h"

long long search_groups(long long range, int first) {
  if (range <= 0) return 0;
  return range <= first ? 1 : 1 + (range - first + kSearchGroup - 1) / kSearchGroup;
}
