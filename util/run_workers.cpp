// Runs a fixed number of workers, the calling thread among them, and waits for all.
#include <exception>
#include <functional>
#include <stop_token>

#include "util/threads.h"

void run_workers(int workers, const std::function<void(int)>& body) {
  thread_group group;
  std::exception_ptr own_failure;
  try {
    for (int t = 1; t < workers; ++t) {
      group.start([&body, t](std::stop_token) { body(t); });
    }
    body(0);
  } catch (...) {
    own_failure = std::current_exception();
  }
  // The others finish their part before anything they read goes; the first failure, the
  // calling thread's first, reaches the caller.
  try {
    group.join();
  } catch (...) {
    if (!own_failure) own_failure = std::current_exception();
  }
  if (own_failure) std::rethrow_exception(own_failure);
}
