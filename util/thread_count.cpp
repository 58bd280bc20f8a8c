// The thread budget: STEREO_THREADS, or TOLVANE_THREADS, when a positive integer, else the
// hardware.
#include <cstdlib>
#include <string>
#include <thread>

#include "util/run_limits.h"
#include "util/threads.h"

namespace {

// A positive decimal integer, nothing else (no sign, no blanks, no trailing characters).
int parse_positive(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > kMaxThreads) value = kMaxThreads;
  }
  return static_cast<int>(value);
}

}  // namespace

int thread_count() {
  for (const char* name : {"STEREO_THREADS", "TOLVANE_THREADS"}) {
    const int requested = parse_positive(std::getenv(name));
    if (requested > 0) return requested;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

std::string thread_count_warning() {
  const char* value = std::getenv("STEREO_THREADS");
  if (value == nullptr || *value == '\0' || parse_positive(value) > 0) return "";
  std::string shown;
  for (const char* c = value; *c != '\0' && shown.size() < 40; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    shown += (u >= 0x20 && u < 0x7f) ? *c : '?';
  }
  const int count = thread_count();
  return "STEREO_THREADS=\"" + shown + "\" is not a positive integer; using " +
         std::to_string(count) + (count == 1 ? " thread" : " threads");
}
