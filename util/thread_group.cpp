// Threads owned by one object, stopped and joined on every path.
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "util/threads.h"

thread_group::thread_group() = default;

thread_group::~thread_group() {
  request_stop();
  join_all();
}

void thread_group::start(std::function<void(std::stop_token)> body) {
  threads_.reserve(threads_.size() + 1);
  threads_.emplace_back([this, body = std::move(body), token = stop_.get_token()]() mutable {
    try {
      body(token);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    // What the body holds goes as it ends, before anyone who joins it is told.
    body = nullptr;
  });
}

void thread_group::request_stop() noexcept { stop_.request_stop(); }

void thread_group::join_all() noexcept {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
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
