// Rows of an 8-bit image handed from the threads that compute them, in any order, to one thread
// that reads them top to bottom as soon as each row and every row above it are complete.
#ifndef UTIL_ROW_FEED_H
#define UTIL_ROW_FEED_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <vector>

// What wait() throws once the feed has been closed short of the row asked for.
class row_feed_closed : public std::runtime_error {
 public:
  row_feed_closed() : std::runtime_error("the rows stopped coming") {}
};

class row_feed {
 public:
  row_feed(int width, int height);
  row_feed(const row_feed&) = delete;
  row_feed& operator=(const row_feed&) = delete;

  // Where row i goes (width bytes); a row is written by one thread, before finished(i).
  unsigned char* row(int i) { return bytes_.data() + static_cast<std::size_t>(i) * width_; }
  // Row i is complete.
  void finished(int i);
  // Completes every row not yet finished from image (width x height bytes, row after row),
  // once no thread writes rows any more.
  void finish_from(const unsigned char* image);
  // True once every row is complete.
  bool all_finished();
  // Row i once rows 0 .. i are complete; throws row_feed_closed when the feed is closed first.
  const unsigned char* wait(int i);
  // No more rows will come: wakes the reader.
  void close();

 private:
  int width_;
  int height_;
  std::vector<unsigned char> bytes_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<unsigned char> done_;  // per row, guarded by mutex_
  int complete_ = 0;                 // rows 0 .. complete_ - 1 are all done
  bool closed_ = false;
};

#endif  // UTIL_ROW_FEED_H
