// Progress of a long computation, shown on standard error only when it is a terminal. Runs whose
// output goes to files or pipes see nothing of it. A caller of the library takes it through a
// callback instead.
#ifndef UTIL_PROGRESS_H
#define UTIL_PROGRESS_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// Takes the share of a computation done, 0 to 1.
using progress_callback = std::function<void(double fraction)>;

class progress_meter {
 public:
  // total: the number of units the computation will report through advance(). enabled: whether
  // to draw at all; by default, whether standard error is a terminal. A meter made hidden counts
  // but draws nothing until show().
  progress_meter(std::string label, long long total);
  progress_meter(std::string label, long long total, bool enabled, bool hidden = false);
  // A meter that hands its share to `report` where the others draw: each time the whole
  // percentage grows while it is shown, one call at a time, on whichever thread advanced it.
  // An empty report makes a meter that draws nothing.
  progress_meter(std::string label, long long total, progress_callback report, bool hidden);
  // Erases the line it drew (close()).
  ~progress_meter();
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;

  // Counts units as done; safe to call from several threads. Redraws when the whole
  // percentage changes.
  void advance(long long units);
  // Starts drawing a hidden meter, at the share already done.
  void show();
  // Erases the line it drew and draws nothing more; later advances only count.
  void close();

 private:
  void draw(int percent);

  std::string label_;
  long long total_;
  progress_callback report_;
  std::atomic<bool> enabled_;
  std::atomic<bool> visible_;
  std::atomic<long long> done_{0};
  std::atomic<int> shown_{-1};
  std::mutex draw_mutex_;
  std::size_t drawn_length_ = 0;
};

// Whether standard error is a terminal.
bool stderr_is_terminal();

// advance() on a meter that may be absent. Out of line: the kernels built for wider instruction
// sets call it, and must not carry a copy of it.
void advance_progress(progress_meter* meter, long long units);

#endif  // UTIL_PROGRESS_H
