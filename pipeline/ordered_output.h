// The output of a run's stages in stage order, as their results arrive in any order: for each
// stage in turn its start (a line, a report) and its meter shown, then, once its result is
// there, its meter closed, its end and its files written. A write that fails ends the output
// there: nothing after it is presented or written, and the run is told to stop. So however the
// stages overlap, the output is that of a run that computes each stage and writes it before the
// next one starts.
#ifndef PIPELINE_ORDERED_OUTPUT_H
#define PIPELINE_ORDERED_OUTPUT_H

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

#include "pipeline/background_job.h"
#include "util/progress.h"

class ordered_output {
 public:
  // What a stage's start and end show; called in stage order, one at a time.
  class presenter {
   public:
    virtual ~presenter() = default;
    virtual void started(int stage) = 0;
    virtual void finished(int stage) = 0;
  };
  // A completed stage's files, written in turn: returns 0, or 1 after a failure it reported (on
  // standard output: an unsupported extension); throws when writing fails. Empty: no file.
  using write_step = std::function<int()>;

  // meters[k]: stage k's meter, hidden until its start (null: none); the count of stages. With
  // `background`, a thread of its own presents and writes the stages; otherwise the thread that
  // delivers the result next in order does (so the first stage starts here). `stop` is
  // requested when a write ends the output.
  ordered_output(std::vector<progress_meter*> meters, presenter& shown, bool background,
                 std::stop_source stop);
  // Ends the output where it is (finish() was not called: the run is failing) and waits for it.
  ~ordered_output();
  ordered_output(const ordered_output&) = delete;
  ordered_output& operator=(const ordered_output&) = delete;

  // Stage k's result, from any thread, once per stage.
  void deliver(int stage, write_step write);
  // No result comes any more: the stages delivered are presented and written in order up to the
  // first one missing. Returns 0 when every stage has been written, 1 after a reported failure;
  // rethrows a failed write.
  int finish();

 private:
  // Presents and writes stages in order while their results are there; with lock held on entry
  // and return.
  void drain(std::unique_lock<std::mutex>& lock);

  std::vector<progress_meter*> meters_;
  presenter& shown_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<write_step> results_;
  std::vector<bool> delivered_;
  std::size_t next_ = 0;    // the stage to present next
  bool announced_ = false;  // its start has been presented
  bool draining_ = false;   // a thread is presenting or writing
  bool closed_ = false;     // no result comes any more
  bool ended_ = false;      // a write has ended the output
  int status_ = 0;
  std::exception_ptr failure_;
  // Declared last: it stops before anything it uses goes.
  background_job writer_;
};

#endif  // PIPELINE_ORDERED_OUTPUT_H
