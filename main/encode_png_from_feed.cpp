// A PNG map encoded on its own thread as its rows come.
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "main/write_map.h"
#include "png/png_io.h"

// Starts an encoder on job that asks feed for each row, and returns at once with the future of the
// PNG bytes. A failure while encoding is stored in that future and rethrown by its get().
std::future<std::vector<unsigned char>> encode_png_from_feed(background_job* job,
                                                             const std::string& name, int width,
                                                             int height,
                                                             std::shared_ptr<row_feed> feed) {
  // The task owns a copy of name and a share of feed, so neither depends on the caller's variables
  // once this function has returned.
  auto encode = std::make_shared<std::packaged_task<std::vector<unsigned char>()>>(
      [name, feed = std::move(feed), width, height] {
        return encode_gray_rows_as_png(name.c_str(), width, height,
                                       [&feed](int y) { return feed->wait(y); });
      });
  std::future<std::vector<unsigned char>> bytes = encode->get_future();
  job->start([encode](std::stop_token) { (*encode)(); });
  return bytes;
}
