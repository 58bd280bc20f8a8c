// The outermost frame of both programs: turns a failed image read or write, an exhausted
// memory or a thread the system would not start into a message on standard error and exit
// status 1.
#ifndef MAIN_RUN_REPORTING_FAILURES_H
#define MAIN_RUN_REPORTING_FAILURES_H

#include <cstdio>
#include <new>
#include <system_error>

#include "util/image_error.h"

// Returns run()'s status, or 1 after printing the failure that ended it.
template <typename Run>
int run_reporting_failures(Run run) {
  try {
    return run();
  } catch (const image_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "out of memory\n");
  } catch (const std::system_error& e) {
    // A worker thread that the system would not start.
    std::fflush(stdout);
    std::fprintf(stderr, "cannot run: %s\n", e.what());
  }
  return 1;
}

#endif  // MAIN_RUN_REPORTING_FAILURES_H
