// Threads owned by one object, stopped and joined on every path; and the threads a thread_reuse
// keeps for the next body once theirs has ended.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "util/threads.h"

namespace {

// A body handed to a kept thread, and whether it has ended.
struct handed_body {
  std::function<void()> body;  // catches its own failures
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
};

}  // namespace

struct thread_reuse::carriers {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<handed_body>> waiting;  // handed over, not taken yet
  int idle = 0;                                      // threads waiting for a body
  bool stopping = false;
  std::vector<std::thread> threads;

  ~carriers() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  // Gives the body a thread at once: an idle one, or a new one when every kept thread is busy,
  // so that no body ever waits for another to end (bodies wait for each other).
  void hand(const std::shared_ptr<handed_body>& body) {
    std::unique_lock<std::mutex> lock(mutex);
    waiting.push_back(body);
    if (idle >= static_cast<int>(waiting.size())) {
      lock.unlock();
      wake.notify_one();
      return;
    }
    try {
      threads.reserve(threads.size() + 1);
      threads.emplace_back([this] { carry(); });
    } catch (...) {
      // No thread took it: nothing can while the lock is held.
      waiting.pop_back();
      throw;
    }
  }

  void carry() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ++idle;
      wake.wait(lock, [&] { return stopping || !waiting.empty(); });
      --idle;
      if (waiting.empty()) return;
      std::shared_ptr<handed_body> body = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      body->body();
      // What the body holds goes here, as it would when a thread of its own ended.
      std::function<void()>().swap(body->body);
      {
        std::lock_guard<std::mutex> ended_lock(body->mutex);
        body->ended = true;
      }
      body->changed.notify_all();
      body.reset();
      lock.lock();
    }
  }
};

namespace {

std::atomic<thread_reuse::carriers*> kept_threads{nullptr};

}  // namespace

thread_reuse::thread_reuse() : carriers_(std::make_unique<carriers>()) {
  carriers* none = nullptr;
  if (!kept_threads.compare_exchange_strong(none, carriers_.get())) {
    throw std::logic_error("only one thread_reuse at a time");
  }
}

thread_reuse::~thread_reuse() {
  kept_threads.store(nullptr);
  // carriers_ goes next: it stops and joins its threads.
}

struct thread_group::started {
  std::thread own;
  std::shared_ptr<handed_body> handed;

  void wait() noexcept {
    if (own.joinable()) {
      own.join();
    } else if (handed) {
      std::unique_lock<std::mutex> lock(handed->mutex);
      handed->changed.wait(lock, [&] { return handed->ended; });
    }
  }
};

thread_group::thread_group() = default;

thread_group::~thread_group() {
  request_stop();
  join_all();
}

void thread_group::start(std::function<void(std::stop_token)> body) {
  std::function<void()> run = [this, body = std::move(body), token = stop_.get_token()] {
    try {
      body(token);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  };
  threads_.reserve(threads_.size() + 1);
  auto one = std::make_unique<started>();
  if (thread_reuse::carriers* carriers = kept_threads.load()) {
    one->handed = std::make_shared<handed_body>();
    one->handed->body = std::move(run);
    carriers->hand(one->handed);
  } else {
    one->own = std::thread(std::move(run));
  }
  threads_.push_back(std::move(one));
}

void thread_group::request_stop() noexcept { stop_.request_stop(); }

void thread_group::join_all() noexcept {
  for (const std::unique_ptr<started>& one : threads_) one->wait();
  threads_.clear();
}

void thread_group::join() {
  join_all();
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}
