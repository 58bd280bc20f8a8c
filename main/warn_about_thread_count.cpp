// The programs' warning for a thread budget they cannot read.
#include <cstdio>
#include <string>

#include "main/image_pair_run.h"
#include "util/threads.h"

void warn_about_thread_count(const char* program) {
  const std::string warning = thread_count_warning();
  if (warning.empty()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: warning: %s\n", program, warning.c_str());
}
