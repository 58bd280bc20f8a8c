// Runs a program of the project in a scratch directory and collects what it did.
#ifndef TESTS_PROGRAM_RUNNER_H
#define TESTS_PROGRAM_RUNNER_H

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

struct program_result {
  int status = -1;       // exit status, or -1 when the program did not exit normally
  bool signaled = false;  // ended by a signal (abort, crash)
  std::string out, err;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A fresh, empty directory under the test's temporary directory.
inline std::string make_scratch_dir() {
  std::string pattern = testing::TempDir() + "stereo_e2e_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  EXPECT_NE(made, nullptr);
  return made == nullptr ? std::string() : std::string(made) + "/";
}

// Runs program with dir as its working directory; arguments are passed to the shell as written.
inline program_result run_in(const std::string& dir, const std::string& program,
                             const std::string& environment = "",
                             const std::string& arguments = "") {
  const std::string command = "cd '" + dir + "' && " + environment + " '" + program + "' " +
                              arguments + " > stdout.txt 2> stderr.txt";
  const int raw = std::system(command.c_str());
  program_result r;
  if (WIFEXITED(raw)) {
    r.status = WEXITSTATUS(raw);
    // The shell reports a program killed by a signal as 128 + the signal's number.
    r.signaled = r.status > 128;
  } else {
    r.signaled = true;
  }
  r.out = read_text(dir + "stdout.txt");
  r.err = read_text(dir + "stderr.txt");
  std::remove((dir + "stdout.txt").c_str());
  std::remove((dir + "stderr.txt").c_str());
  return r;
}

#endif  // TESTS_PROGRAM_RUNNER_H
