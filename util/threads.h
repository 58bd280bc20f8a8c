// The one way both programs run work on threads. Every thread is started by an owner that stops
// and joins it on every path, failures included, before anything the thread uses is released;
// a failure in a worker reaches the caller as the exception it threw.
#ifndef UTIL_THREADS_H
#define UTIL_THREADS_H

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// The thread budget of a run: STEREO_THREADS when it is a positive integer, else TOLVANE_THREADS
// (its older name) when that is one, else the number of hardware threads (at least 1). Values
// above 1024 count as 1024; an empty or invalid value is ignored. The environment is read here
// and nowhere else.
int thread_count();

// While one of these exists, the threads that thread_group starts are kept once their body has
// ended and carry the next body started: starting a thread costs a few hundred microseconds on
// some virtual machines, and a run starts hundreds. Its destructor stops and joins every thread
// it kept, which are all idle by then (each body is joined by its own thread_group first).
// A program makes one at the start of main; without one, every start is a thread of its own.
// At most one exists at a time; making a second throws std::logic_error.
class thread_reuse {
 public:
  thread_reuse();
  ~thread_reuse();
  thread_reuse(const thread_reuse&) = delete;
  thread_reuse& operator=(const thread_reuse&) = delete;

  struct carriers;

 private:
  std::unique_ptr<carriers> carriers_;
};

// Threads that belong to one owner. Each runs its body with a stop token; request_stop() asks
// them all to stop, and the destructor asks and then waits. A body's exception is kept and
// rethrown by join(), the first one only. Joining a body waits until it has ended, whether it
// ran on a thread of its own or on one that a thread_reuse keeps.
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

  struct started;  // one body: its own thread, or its place on a kept one

  std::stop_source stop_;
  std::vector<std::unique_ptr<started>> threads_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

// Runs body(t) for t = 0 .. workers - 1, t = 0 on the calling thread and each other on a thread
// of its own; returns when all have ended and rethrows the first failure. A worker that fails
// does not stop the others: bodies that share work through a counter should stop claiming when
// told (see run_on_threads).
void run_workers(int workers, const std::function<void(int)>& body);

// Runs body(k) for every k in [0, count) on up to `threads` threads (the calling thread among
// them), each claiming the next k as it comes free, in increasing order. After a failure no
// further k is claimed; the first failure is rethrown once every thread has stopped.
void run_on_threads(int threads, std::size_t count, const std::function<void(std::size_t)>& body);

// run_on_threads over the bands of `band` rows of an image `height` rows tall: body(first, last)
// for rows first .. last - 1 of each band.
void run_on_row_bands(int threads, int height, int band, const std::function<void(int, int)>& body);

#endif  // UTIL_THREADS_H
