// The thread count: TOLVANE_THREADS when it is a positive integer, else the hardware count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "util/thread_count.h"

namespace {

// The cases run in one process with different values, so they pass only if thread_count() reads
// the variable afresh on each call.
TEST(ThreadCount, EnvironmentOverridesOnlyWithAPositiveInteger) {
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown; one thread is then expected.
  const int hardware = hw == 0 ? 1 : static_cast<int>(hw);
  struct Case {
    const char* value;
    int want;
  };
  // "4x" and " 2" would give 4 and 2 under strtol, which skips leading blanks and stops at the
  // first non-digit; here both must fall back.
  const Case cases[] = {{nullptr, hardware}, {"3", 3},         {"1", 1},
                        {"", hardware},      {"0", hardware},  {"-2", hardware},
                        {"4x", hardware},    {" 2", hardware}, {"abc", hardware}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("TOLVANE_THREADS");
    } else {
      // The final 1 overwrites the previous case's value; with 0, "1" would still read as "3".
      setenv("TOLVANE_THREADS", c.value, 1);
    }
    EXPECT_EQ(thread_count(), c.want);
  }
  unsetenv("TOLVANE_THREADS");
}

}  // namespace
