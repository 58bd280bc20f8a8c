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

void step_graph::call_helpers(thread_pool& pool, const std::stop_source& stop, int count) {
  // A pool of one has nobody to lend: its owner takes every step.
  if (pool.workers() < 2) return;
  for (int k = 0; k < count; ++k) {
    helpers_.push_back(pool.run([this, &pool, stop] {
      std::unique_lock<std::mutex> lock(mutex_);
      take_ready(lock, pool, stop);
    }));
  }
}

void step_graph::take_ready(std::unique_lock<std::mutex>& lock, thread_pool& pool,
                            const std::stop_source& stop) {
  while (ready_ > 0) {
    std::size_t index = 0;
    while (!steps_[index].ready) ++index;
    step& s = steps_[index];
    s.ready = false;
    --ready_;
    lock.unlock();
    if (!stop.stop_requested()) {
      try {
        s.work(stop.get_token());
      } catch (...) {
        {
          std::lock_guard<std::mutex> failed(mutex_);
          if (!failure_) failure_ = std::current_exception();
        }
        std::stop_source(stop).request_stop();
      }
    }
    s.work = nullptr;  // what it captured goes now
    lock.lock();
    // A skipped step ends too, so that every step is accounted for.
    ++ended_;
    int now_ready = 0;
    for (int next : s.dependents) {
      step& dependent = steps_[static_cast<std::size_t>(next)];
      if (--dependent.waiting_for == 0) {
        dependent.ready = true;
        ++ready_;
        ++now_ready;
      }
    }
    // This thread takes one of them; the others go to threads that are free.
    if (now_ready > 1) call_helpers(pool, stop, now_ready - 1);
    changed_.notify_all();
  }
}

void step_graph::run(thread_pool& pool, std::stop_source stop) {
  std::vector<pool_task> helpers;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (step& s : steps_) {
      if (s.waiting_for == 0) {
        s.ready = true;
        ++ready_;
      }
    }
    if (ready_ > 1) call_helpers(pool, stop, ready_ - 1);
    const int count = static_cast<int>(steps_.size());
    while (ended_ < count) {
      take_ready(lock, pool, stop);
      changed_.wait(lock, [&] { return ready_ > 0 || ended_ == count; });
    }
    helpers.swap(helpers_);
  }
  // Every step has ended; a helper that found nothing to take may still be leaving.
  for (pool_task& helper : helpers) helper.wait();
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}
