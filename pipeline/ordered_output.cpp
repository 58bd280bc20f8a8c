// Presents and writes a run's stages in stage order as their results arrive.
#include "pipeline/ordered_output.h"

#include <utility>

// Keeps the order with one cursor, next_, which one thread at a time advances in drain. deliver
// stores a result under the mutex, then wakes the writer thread or, without one, drains itself
// unless another thread already does. Presenting and writing happen with the mutex released, so
// other stages can be delivered meanwhile. finish lets the delivered stages go out before it
// reports, while the destructor stops at the next check of ended_.
ordered_output::ordered_output(std::vector<progress_meter*> meters, presenter& shown,
                               bool background, std::stop_source stop)
    : meters_(std::move(meters)),
      shown_(shown),
      stop_(std::move(stop)),
      results_(meters_.size()),
      delivered_(meters_.size(), false) {
  if (background) {
    writer_.start([this](std::stop_token) {
      std::unique_lock<std::mutex> lock(mutex_);
      draining_ = true;
      for (;;) {
        drain(lock);
        if (ended_ || next_ >= results_.size()) break;
        changed_.wait(lock, [&] { return delivered_[next_] || closed_; });
        if (!delivered_[next_]) break;  // closed short of this stage
      }
      draining_ = false;
    });
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    draining_ = true;
    // Nothing is delivered yet, so this only announces stage 0.
    drain(lock);
    draining_ = false;
  }
}

ordered_output::~ordered_output() {
  {
    // Set under the mutex, so the writer cannot miss the wake-up between testing its condition and
    // going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ended_ = true;
  }
  changed_.notify_all();
}

void ordered_output::drain(std::unique_lock<std::mutex>& lock) {
  while (!ended_ && next_ < results_.size()) {
    const int stage = static_cast<int>(next_);
    progress_meter* meter = meters_[next_];
    if (!announced_) {
      announced_ = true;
      lock.unlock();
      shown_.started(stage);
      if (meter != nullptr) meter->show();
      lock.lock();
      continue;  // ended_ may have been set meanwhile
    }
    // announced_ stays true, so a later drain does not start this stage a second time.
    if (!delivered_[next_]) return;
    write_step write = std::move(results_[next_]);
    lock.unlock();
    int status = 0;
    std::exception_ptr failure;
    try {
      if (meter != nullptr) meter->close();
      shown_.finished(stage);
      if (write) status = write();
    } catch (...) {
      failure = std::current_exception();
    }
    // Frees what the write step holds before the mutex is taken again.
    write = nullptr;
    lock.lock();
    if (status != 0 || failure) {
      status_ = status != 0 ? status : 1;
      failure_ = failure;
      ended_ = true;
      // request_stop runs registered stop callbacks on this thread, so the mutex must not be held
      // across it.
      lock.unlock();
      stop_.request_stop();
      lock.lock();
      return;
    }
    ++next_;
    announced_ = false;
  }
}

void ordered_output::deliver(int stage, write_step write) {
  std::unique_lock<std::mutex> lock(mutex_);
  results_[static_cast<std::size_t>(stage)] = std::move(write);
  delivered_[static_cast<std::size_t>(stage)] = true;
  if (writer_.started()) {
    lock.unlock();
    changed_.notify_all();
    return;
  }
  // The thread that draining_ holds sees this result before it lets go.
  if (draining_) return;
  draining_ = true;
  drain(lock);
  draining_ = false;
}

int ordered_output::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  // The writer ends at the first missing stage, after a failure or after the last stage; without a
  // writer this returns at once.
  writer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  return status_;
}
