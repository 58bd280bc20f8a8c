// Runs a graph of steps on a pool, each as soon as those it waits for have ended.
#include "pipeline/step_graph.h"

#include <stdexcept>
#include <utility>

int step_graph::add(std::function<void(std::stop_token)> work, std::vector<int> after) {
  const int index = static_cast<int>(steps_.size());
  for (int before : after) {
    if (before < 0 || before >= index) {
      throw std::logic_error("step_graph::add: a step waits for itself or a later one");
    }
  }
  steps_.emplace_back();
  steps_.back().work = std::move(work);
  steps_.back().waiting_for = static_cast<int>(after.size());
  for (int before : after) steps_[static_cast<std::size_t>(before)].dependents.push_back(index);
  return index;
}

void step_graph::launch(thread_pool& pool, int index) {
  step& s = steps_[static_cast<std::size_t>(index)];
  s.launched = true;
  s.task = pool.run([this, &pool, index, stop = current_stop_] { execute(pool, stop, index); });
}

void step_graph::execute(thread_pool& pool, const std::stop_source& stop, int index) {
  step& s = steps_[static_cast<std::size_t>(index)];
  if (!stop.stop_requested()) {
    try {
      s.work(stop.get_token());
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      std::stop_source(stop).request_stop();
    }
  }
  s.work = nullptr;  // what it captured goes now
  // A skipped step ends too, so that every step is launched and waited for.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int next : s.dependents) {
      if (--steps_[static_cast<std::size_t>(next)].waiting_for == 0) launch(pool, next);
    }
  }
  launched_.notify_all();
}

void step_graph::run(thread_pool& pool, std::stop_source stop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current_stop_ = stop;
    failure_ = nullptr;
    for (std::size_t k = 0; k < steps_.size(); ++k) {
      if (steps_[k].waiting_for == 0) launch(pool, static_cast<int>(k));
    }
  }
  // In the order added: a step nobody has started yet runs here, so that a pool of one runs
  // them all in that order and a larger pool never waits for a free thread.
  for (step& s : steps_) {
    pool_task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      launched_.wait(lock, [&] { return s.launched; });
      task = std::move(s.task);
    }
    task.wait();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}
