// The one pool that runs a program's or a library call's parallel work: a fixed number of
// workers, owned by whoever runs the work and passed down explicitly.
#ifndef UTIL_THREAD_POOL_H
#define UTIL_THREAD_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class thread_pool;

// A function handed to the pool by thread_pool::run. wait() returns once it has run and rethrows
// its failure. A task nobody has started yet is run by the thread that waits for it, so that
// waiting for a task never waits for a free worker (a task that runs a loop must then be waited
// for by a thread of the pool). Destroying a task that has not been waited for drops it when it has
// not started, and otherwise waits for it (dropping its failure). A task must not outlive its
// pool's owner's use of the pool: destroy or wait for it before the pool goes.
class pool_task {
 public:
  pool_task() = default;
  ~pool_task();
  pool_task(pool_task&& other) noexcept = default;
  pool_task& operator=(pool_task&& other) noexcept;
  pool_task(const pool_task&) = delete;
  pool_task& operator=(const pool_task&) = delete;

  // Runs the task here when nobody has started it, else waits for it to end; then
  // rethrows its failure. Throws std::logic_error for a task dropped unrun (its pool went first).
  void wait();
  // True from run() until wait() has returned or thrown.
  bool valid() const { return state_ != nullptr; }

  struct state;

 private:
  friend class thread_pool;
  explicit pool_task(std::shared_ptr<state> s) : state_(std::move(s)) {}
  void drop_or_wait() noexcept;

  std::shared_ptr<state> state_;
};

class thread_pool {
 public:
  // A pool of `workers` workers (at least 1): the thread that makes it, which becomes worker 0
  // whenever it runs the pool's work, and workers - 1 threads of the pool's own, started here.
  // Throws std::system_error when the system will not start a thread (those already started are
  // stopped and joined first).
  explicit thread_pool(int workers);
  // Drops every task not yet started, then stops and joins the pool's threads; work under way
  // (a loop's items, tasks) is waited for, since every loop returns only once its items have
  // ended and every task is waited for or dropped by its owner first.
  ~thread_pool();
  thread_pool(const thread_pool&) = delete;
  thread_pool& operator=(const thread_pool&) = delete;

  int workers() const { return workers_; }

  // Runs body(worker, k) for every k in [0, count), each k claimed in increasing order by the
  // next thread free to run one: the calling thread, and the pool's threads that have nothing else
  // to do. `worker` is the running thread's index in [0, workers()), so that per-worker scratch
  // needs nothing more; a thread runs one item of a loop at a time. Returns once every item
  // claimed has ended. After a failure, or once `stop` is requested, no further item is claimed;
  // the first failure is rethrown when all have ended. May be called from the pool's owner and
  // from within the pool's work (a task or another loop's item); a body may wait for a task or for
  // another item that a running thread holds. Throws std::logic_error from any other thread.
  void parallel_for(std::size_t count, const std::function<void(int, std::size_t)>& body,
                    std::stop_token stop = {});

  // Hands fn to the first of the pool's threads free to take it; see pool_task for waiting.
  // With a pool of one it runs when it is waited for.
  pool_task run(std::function<void()> fn);

  // The index of the calling thread in this pool, or -1 when it is neither the owner nor one of
  // the pool's threads.
  int current_worker() const;

 private:
  struct loop;
  struct item {
    std::shared_ptr<pool_task::state> task;
    std::shared_ptr<loop> work;
  };

  void worker_main(int index);
  // Runs items of work on this thread while any is left to claim.
  static void run_items(loop* work, int worker);

  int workers_;
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<item> queue_;  // tasks to start and loops with items left, oldest first
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

#endif  // UTIL_THREAD_POOL_H
