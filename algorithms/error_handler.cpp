// Reports an internal consistency failure on standard error and aborts the process.
#include <cstdio>
#include <cstdlib>

#include "algorithms/algorithms.h"

void error_handler(const char* name) {
  // Flush first, so that every line already printed on standard output survives the abort.
  std::fflush(stdout);
  std::fprintf(stderr, "FATAL ERROR in %s\n", name);
  std::abort();
}
