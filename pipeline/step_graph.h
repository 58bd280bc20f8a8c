// A run's work as a small graph of steps on one pool: each step starts as soon as the steps it
// waits for have ended, on a thread of the pool that is free (the thread that runs the graph
// among them, which takes a step whenever one is ready). On a pool of one, the steps run one
// after another in the order they were added.
#ifndef PIPELINE_STEP_GRAPH_H
#define PIPELINE_STEP_GRAPH_H

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

#include "util/thread_pool.h"

class step_graph {
 public:
  step_graph() = default;
  step_graph(const step_graph&) = delete;
  step_graph& operator=(const step_graph&) = delete;

  // Adds a step that runs work(stop) once every step of `after` (indices returned earlier) has
  // ended; returns its index.
  int add(std::function<void(std::stop_token)> work, std::vector<int> after = {});

  // Runs every step on pool from its owner or one of its threads, and returns once all have
  // ended. Of the steps ready at once, the one added first starts first. Once stop is requested
  // (by a step, or by anyone holding the source), the steps not yet started are skipped; a step
  // that fails requests it. Rethrows the first failure. Runs once.
  void run(thread_pool& pool, std::stop_source stop);

 private:
  struct step {
    std::function<void(std::stop_token)> work;
    std::vector<int> dependents;
    int waiting_for = 0;  // steps of `after` not yet ended
    bool ready = false;   // may start, and nobody has taken it yet
  };

  // Takes and runs ready steps on this thread until none is ready; with lock held on entry and
  // return.
  void take_ready(std::unique_lock<std::mutex>& lock, thread_pool& pool,
                  const std::stop_source& stop);
  // Lends the pool's threads a hand with `count` ready steps; under mutex_.
  void call_helpers(thread_pool& pool, const std::stop_source& stop, int count);

  std::vector<step> steps_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int ready_ = 0;  // steps ready and not taken
  int ended_ = 0;  // steps that have ended (or been skipped)
  std::vector<pool_task> helpers_;
  std::exception_ptr failure_;
};

#endif  // PIPELINE_STEP_GRAPH_H
