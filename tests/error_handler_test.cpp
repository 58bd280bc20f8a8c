// Tests of the fatal-error report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "algorithms/algorithms.h"

namespace {

TEST(ErrorHandlerDeathTest, PrintsNameAndAborts) {
  // The statement runs in a child process, so the abort ends that child and not the test run; the
  // pattern is matched against the child's standard error.
  EXPECT_EXIT(error_handler("some_stage"), testing::KilledBySignal(SIGABRT),
              "^FATAL ERROR in some_stage\n$");
}

TEST(ErrorHandler, FlushesStandardOutputBeforeAborting) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A pipe makes standard output fully buffered: the line stays in the buffer.
    dup2(fds[1], 1);
    close(fds[0]);
    std::freopen("/dev/null", "w", stderr);
    std::printf("Computing the disparity map ...\n");
    error_handler("probe");
  }
  // The parent must drop its own write end, or read would not report end of file after the child's
  // death and the loop below would hang.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  EXPECT_EQ(out, "Computing the disparity map ...\n");
}

}  // namespace
