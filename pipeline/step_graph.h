// A run's work as a small graph of steps on one pool: each step starts as soon as the steps it
// waits for have ended, on whichever thread of the pool is free (the thread that runs the graph
// among them). On a pool of one, the steps run one after another in the order they were added.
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
  // ended; returns its index. Steps are added in an order that runs them one after another.
  int add(std::function<void(std::stop_token)> work, std::vector<int> after = {});

  // Runs every step on pool from its owner or one of its threads, and returns once all have
  // ended. Once stop is requested (by a step, or by anyone holding the source), the steps not
  // yet started are skipped; a step that fails requests it. Rethrows the first failure.
  void run(thread_pool& pool, std::stop_source stop);

 private:
  struct step {
    std::function<void(std::stop_token)> work;
    std::vector<int> dependents;
    int waiting_for = 0;  // steps of `after` not yet ended
    bool launched = false;
    pool_task task;
  };

  void launch(thread_pool& pool, int index);  // under mutex_
  void execute(thread_pool& pool, const std::stop_source& stop, int index);

  std::vector<step> steps_;
  std::mutex mutex_;
  std::condition_variable launched_;
  std::stop_source current_stop_;  // of the run under way
  std::exception_ptr failure_;
};

#endif  // PIPELINE_STEP_GRAPH_H
