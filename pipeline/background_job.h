// Work that goes on beside a run and blocks for long (the ordered writer, an encoder, a decode
// ahead) on a thread of its own, owned like everything else: the destructor asks it to stop and
// waits for it, so an owner declares it after everything the work uses.
#ifndef PIPELINE_BACKGROUND_JOB_H
#define PIPELINE_BACKGROUND_JOB_H

#include <functional>
#include <stop_token>
#include <utility>

#include "util/threads.h"

class background_job {
 public:
  background_job() = default;
  // Starts body at once. Throws std::system_error when the system will not start a thread.
  explicit background_job(std::function<void(std::stop_token)> body) { start(std::move(body)); }
  background_job(const background_job&) = delete;
  background_job& operator=(const background_job&) = delete;
  // Asks the body to stop and waits for it; its failure is dropped.
  ~background_job() = default;

  // Starts body; at most once.
  void start(std::function<void(std::stop_token)> body) {
    thread_.start(std::move(body));
    started_ = true;
  }
  bool started() const { return started_; }
  // Waits for the body to end, then rethrows its failure; nothing when it never started.
  void join() {
    if (!started_) return;
    started_ = false;
    thread_.join();
  }

 private:
  bool started_ = false;
  thread_group thread_;
};

#endif  // PIPELINE_BACKGROUND_JOB_H
