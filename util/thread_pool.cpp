// The pool's threads, its loop and its tasks.
#include "util/thread_pool.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// The pool whose thread this is, and its index there (none for an owner or an outside thread).
thread_local const thread_pool* this_threads_pool = nullptr;
thread_local int this_threads_index = -1;

}  // namespace

// --- Tasks ---
struct pool_task::state {
  enum class phase { queued, running, done, dropped };
  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable changed;
  phase now = phase::queued;
  std::exception_ptr failure;

  // Takes the task to run it on this thread: true when nobody had.
  bool claim() {
    std::lock_guard<std::mutex> lock(mutex);
    if (now != phase::queued) return false;
    now = phase::running;
    return true;
  }
  void execute() {
    std::exception_ptr failed;
    try {
      fn();
    } catch (...) {
      failed = std::current_exception();
    }
    fn = nullptr;  // what it captured goes before anyone is told it ended
    {
      std::lock_guard<std::mutex> lock(mutex);
      failure = failed;
      now = phase::done;
    }
    changed.notify_all();
  }
  void drop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (now != phase::queued) return;
      now = phase::dropped;
    }
    fn = nullptr;
    changed.notify_all();
  }
};

pool_task::~pool_task() { drop_or_wait(); }

pool_task& pool_task::operator=(pool_task&& other) noexcept {
  if (this != &other) {
    drop_or_wait();
    state_ = std::move(other.state_);
  }
  return *this;
}

void pool_task::drop_or_wait() noexcept {
  if (state_ == nullptr) return;
  std::shared_ptr<state> s = std::move(state_);
  s->drop();
  std::unique_lock<std::mutex> lock(s->mutex);
  s->changed.wait(lock, [&] { return s->now == state::phase::done || s->now == state::phase::dropped; });
}

void pool_task::wait() {
  if (state_ == nullptr) throw std::logic_error("pool_task::wait: no task");
  std::shared_ptr<state> s = std::move(state_);
  if (s->claim()) {
    s->execute();
  } else {
    std::unique_lock<std::mutex> lock(s->mutex);
    s->changed.wait(lock,
                    [&] { return s->now == state::phase::done || s->now == state::phase::dropped; });
  }
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->now == state::phase::dropped) {
    throw std::logic_error("pool_task::wait: the task was dropped before it ran");
  }
  if (s->failure) std::rethrow_exception(s->failure);
}

// --- Loops ---
struct thread_pool::loop {
  const std::function<void(int, std::size_t)>* body;
  std::size_t count;
  std::stop_token stop;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;    // the next item to claim
  std::size_t active = 0;  // items claimed and not yet ended
  bool closed = false;     // no further item is claimed (all claimed, a failure or a stop)
  std::exception_ptr failure;

  // The next item for this thread, or false when none is left to claim.
  bool claim(std::size_t* k) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!closed && (next >= count || stop.stop_requested())) closed = true;
    if (closed) return false;
    *k = next++;
    ++active;
    return true;
  }
  void ended(std::exception_ptr failed) {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (failed && !failure) failure = failed;
      if (failed) closed = true;
      last = --active == 0;
    }
    if (last) changed.notify_all();
  }
};

void thread_pool::run_items(loop* work, int worker) {
  std::size_t k = 0;
  while (work->claim(&k)) {
    std::exception_ptr failed;
    try {
      (*work->body)(worker, k);
    } catch (...) {
      failed = std::current_exception();
    }
    work->ended(failed);
  }
}

// --- The pool ---
thread_pool::thread_pool(int workers)
    : workers_(workers < 1 ? 1 : workers), owner_(std::this_thread::get_id()) {
  threads_.reserve(static_cast<std::size_t>(workers_ - 1));
  try {
    for (int t = 1; t < workers_; ++t) threads_.emplace_back([this, t] { worker_main(t); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

thread_pool::~thread_pool() {
  std::deque<item> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    left.swap(queue_);
  }
  for (item& it : left) {
    if (it.task != nullptr) it.task->drop();
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int thread_pool::current_worker() const {
  if (this_threads_pool == this) return this_threads_index;
  return std::this_thread::get_id() == owner_ ? 0 : -1;
}

void thread_pool::worker_main(int index) {
  this_threads_pool = this;
  this_threads_index = index;
  for (;;) {
    item next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
      next = queue_.front();
      // A task goes to one thread; a loop stays queued for others until it has no item left.
      if (next.task != nullptr) queue_.pop_front();
    }
    if (next.task != nullptr) {
      if (next.task->claim()) next.task->execute();
      continue;
    }
    run_items(next.work.get(), index);
    // Nothing is left to claim in it: take it off the queue, if nobody has.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->work == next.work) {
        queue_.erase(it);
        break;
      }
    }
  }
}

void thread_pool::parallel_for(std::size_t count,
                               const std::function<void(int, std::size_t)>& body,
                               std::stop_token stop) {
  const int worker = current_worker();
  if (worker < 0) throw std::logic_error("thread_pool::parallel_for: not a thread of this pool");
  if (count == 0) return;
  auto work = std::make_shared<loop>();
  work->body = &body;
  work->count = count;
  work->stop = std::move(stop);
  const bool shared = count > 1 && !threads_.empty();
  if (shared) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back({nullptr, work});
    }
    changed_.notify_all();
  }
  run_items(work.get(), worker);
  {
    std::unique_lock<std::mutex> lock(work->mutex);
    work->closed = true;  // nothing more is claimed, even by a thread that still holds the loop
    work->changed.wait(lock, [&] { return work->active == 0; });
  }
  if (shared) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->work == work) {
        queue_.erase(it);
        break;
      }
    }
  }
  if (work->failure) std::rethrow_exception(work->failure);
}

pool_task thread_pool::run(std::function<void()> fn) {
  auto s = std::make_shared<pool_task::state>();
  s->fn = std::move(fn);
  if (!threads_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopping_) queue_.push_back({s, nullptr});
    }
    changed_.notify_one();
  }
  return pool_task(std::move(s));
}
