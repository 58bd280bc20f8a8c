// Draws "<label>: [#####     ]  NN%" on standard error, overwriting itself with carriage returns,
// or hands the share done to a callback.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "util/progress.h"

// Counts units from several threads and turns them into whole percentages, shown as a bar or
// passed to a callback. advance() adds to an atomic count and lets one thread claim each new
// percentage; draw() then checks again under draw_mutex_ before any output. A hidden meter counts
// until show(), and close(), which the destructor also runs, ends the output.
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void advance_progress(progress_meter* meter, long long units) {
  if (meter != nullptr) meter->advance(units);
}

progress_meter::progress_meter(std::string label, long long total)
    : progress_meter(std::move(label), total, stderr_is_terminal()) {}

progress_meter::progress_meter(std::string label, long long total, bool enabled, bool hidden)
    : label_(std::move(label)),
      total_(total > 0 ? total : 1),
      enabled_(enabled),
      visible_(enabled && !hidden) {
  if (visible_) {
    // Lines already printed on standard output come first.
    std::fflush(stdout);
    draw(0);
  }
}

progress_meter::progress_meter(std::string label, long long total, progress_callback report,
                               bool hidden)
    : label_(std::move(label)),
      total_(total > 0 ? total : 1),
      report_(std::move(report)),
      enabled_(static_cast<bool>(report_)),
      visible_(enabled_ && !hidden) {
  if (visible_) draw(0);
}

void progress_meter::show() {
  if (!enabled_ || visible_.exchange(true)) return;
  if (!report_) std::fflush(stdout);
  // Adds nothing, but sends the share counted while hidden through the usual claim and draw.
  advance(0);
}

progress_meter::~progress_meter() { close(); }

void progress_meter::close() {
  std::lock_guard<std::mutex> lock(draw_mutex_);
  enabled_ = false;
  // A callback has no line to erase; otherwise as many spaces as the last line had characters
  // overwrite it.
  if (!visible_.exchange(false) || report_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_length_), "");
  std::fflush(stderr);
}

void progress_meter::advance(long long units) {
  if (!visible_) {
    if (enabled_) done_.fetch_add(units);
    return;
  }
  const long long done = done_.fetch_add(units) + units;
  const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  int shown = shown_.load();
  // A failed exchange reloads shown, so a thread whose percentage another has already reached
  // leaves without drawing. With total_ 200, done 5 gives 2, drawn only while shown_ is below 2.
  while (percent > shown) {
    if (shown_.compare_exchange_weak(shown, percent)) {
      draw(percent);
      return;
    }
  }
}

void progress_meter::draw(int percent) {
  if (report_) {
    std::lock_guard<std::mutex> lock(draw_mutex_);
    if (percent < shown_.load() || !visible_) return;
    // Runs with draw_mutex_ held, so calls never overlap; the callback must not close this meter,
    // which would lock the mutex again.
    report_(percent / 100.0);
    return;
  }
  constexpr int kBar = 30;
  // Rounds down: 99 fills 29 of 30 cells, and only 100 fills the bar.
  const int filled = percent * kBar / 100;
  const std::string line = label_ + ": [" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(kBar - filled), ' ') + "] " +
                           std::to_string(percent) + "%";
  std::lock_guard<std::mutex> lock(draw_mutex_);
  // A slower thread may arrive with an older percentage: never draw backwards, nor after close().
  if (percent < shown_.load() || !visible_) return;
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  drawn_length_ = line.size();
}
