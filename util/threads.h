// The thread budget of a run, and the owner of the threads of background jobs that block for
// long (the decode-ahead of an image, the encoders, the ordered writer). Parallel loops run on a
// thread_pool (util/thread_pool.h) instead. Every thread is started by an owner that stops and
// joins it on every path, failures included, before anything the thread uses is released; a
// failure in a thread reaches the owner as the exception it threw.
#ifndef UTIL_THREADS_H
#define UTIL_THREADS_H

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// The thread budget of a run: STEREO_THREADS when it is a positive integer, else TOLVANE_THREADS
// (its older name) when that is one, else the number of hardware threads (at least 1). Values
// above kMaxThreads (util/run_limits.h) count as that; an empty or invalid value is ignored. The
// environment is read here and nowhere else.
int thread_count();
// The warning for a STEREO_THREADS that is set but not a positive integer, naming its value and
// the count thread_count() uses instead; "" when there is none.
std::string thread_count_warning();

// Threads that belong to one owner, for jobs that spend most of their time waiting (for rows,
// for a file), which would hold a pool's worker for as long. Each runs its body with a stop
// token; request_stop() asks them all to stop, and the destructor asks and then waits. A body's
// exception is kept and rethrown by join(), the first one only.
class thread_group {
 public:
  thread_group();
  // Requests a stop and waits for every thread; failures are dropped (the owner is already
  // unwinding, or did not ask for them).
  ~thread_group();
  thread_group(const thread_group&) = delete;
  thread_group& operator=(const thread_group&) = delete;

  // Starts body on a thread of its own. Throws std::system_error when the system will not start
  // one; the threads already started go on.
  void start(std::function<void(std::stop_token)> body);
  // Asks every body to stop (through its token); does not wait.
  void request_stop() noexcept;
  // Waits for every thread started so far, then rethrows the first failure of any of them.
  void join();
  // The number of threads started and not yet joined.
  std::size_t size() const { return threads_.size(); }

 private:
  void join_all() noexcept;

  std::stop_source stop_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

#endif  // UTIL_THREADS_H
