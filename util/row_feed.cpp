// The hand-over of rows between the threads that compute them and the one that reads them.
#include "util/row_feed.h"

#include <cstring>

// Lets rows finish in any order while the reader sees only the unbroken run from the top. Writers
// fill row(i) without the lock, then finished(i) marks it under mutex_, which publishes the bytes
// to the thread in wait(). complete_ counts the leading done rows and moves only forward.
row_feed::row_feed(int width, int height)
    : width_(width),
      height_(height),
      bytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      done_(static_cast<std::size_t>(height), 0) {}

void row_feed::finished(int i) {
  bool advanced = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[static_cast<std::size_t>(i)] = 1;
    // If rows 1 and 2 finish first, complete_ stays 0; row 0 then carries it to 3 in one call.
    while (complete_ < height_ && done_[static_cast<std::size_t>(complete_)] != 0) {
      ++complete_;
      advanced = true;
    }
  }
  if (advanced) more_.notify_all();
}

void row_feed::finish_from(const unsigned char* image) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < height_; ++i) {
      if (done_[static_cast<std::size_t>(i)] != 0) continue;
      const std::size_t at = static_cast<std::size_t>(i) * width_;
      std::memcpy(bytes_.data() + at, image + at, static_cast<std::size_t>(width_));
      done_[static_cast<std::size_t>(i)] = 1;
    }
    complete_ = height_;
  }
  more_.notify_all();
}

bool row_feed::all_finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return complete_ == height_;
}

const unsigned char* row_feed::wait(int i) {
  std::unique_lock<std::mutex> lock(mutex_);
  more_.wait(lock, [&] { return complete_ > i || closed_; });
  // Rows completed before close() are still returned.
  if (complete_ <= i) throw row_feed_closed();
  return row(i);
}

void row_feed::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  more_.notify_all();
}
