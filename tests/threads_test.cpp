// The thread budget from the environment, background threads that are always joined and whose
// failures reach their owner, and the feed of rows between threads.
#include "util/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "util/row_feed.h"

namespace {

TEST(ThreadCount, EnvironmentOverridesOnlyWithAPositiveInteger) {
  const unsigned hw = std::thread::hardware_concurrency();
  const int hardware = hw == 0 ? 1 : static_cast<int>(hw);
  struct Case {
    const char* stereo;   // STEREO_THREADS
    const char* tolvane;  // TOLVANE_THREADS, the older name
    int want;
  };
  const Case cases[] = {
      {nullptr, nullptr, hardware},
      {nullptr, "3", 3},
      {nullptr, "1", 1},
      {nullptr, "", hardware},
      {nullptr, "0", hardware},
      {nullptr, "-2", hardware},
      {nullptr, "4x", hardware},
      {nullptr, " 2", hardware},
      {nullptr, "abc", hardware},
      {"5", nullptr, 5},
      {"5", "3", 5},
      {"x", "3", 3},
      {"0", nullptr, hardware},
      {"99999", nullptr, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stereo ? c.stereo : "unset") + " / " +
                 (c.tolvane ? c.tolvane : "unset"));
    for (auto [name, value] :
         {std::pair{"STEREO_THREADS", c.stereo}, std::pair{"TOLVANE_THREADS", c.tolvane}}) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, value, 1);
      }
    }
    EXPECT_EQ(thread_count(), c.want);
  }
  unsetenv("STEREO_THREADS");
  unsetenv("TOLVANE_THREADS");
}

TEST(ThreadGroup, DestructorStopsAndJoinsAndJoinRethrows) {
  std::atomic<int> stopped{0};
  {
    thread_group group;
    for (int t = 0; t < 3; ++t) {
      group.start([&](std::stop_token token) {
        while (!token.stop_requested()) std::this_thread::yield();
        ++stopped;
      });
    }
    EXPECT_EQ(group.size(), 3u);
  }
  EXPECT_EQ(stopped.load(), 3);

  thread_group group;
  group.start([](std::stop_token) { throw std::runtime_error("first"); });
  group.start([](std::stop_token) {});
  try {
    group.join();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(group.size(), 0u);
  EXPECT_NO_THROW(group.join());
}

TEST(ThreadGroup, BodiesGetAThreadAtOnceAndReleaseWhatTheyHoldAsTheyEnd) {
  // Eight bodies that each wait for all the others: none may wait for a thread to come free.
  // What a body holds goes when it ends, before the group is joined.
  std::atomic<int> arrived{0};
  thread_group group;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  for (int t = 0; t < 8; ++t) {
    group.start([&, held](std::stop_token) {
      ++arrived;
      while (arrived.load() < 8) std::this_thread::yield();
    });
  }
  held.reset();
  while (arrived.load() < 8) std::this_thread::yield();
  for (int k = 0; k < 1000 && !watch.expired(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(watch.expired());
  group.join();
}

// A reader on its own thread takes rows 0 .. h - 1 in turn, each as soon as the rows up to it
// are complete, while they come in another order.
TEST(RowFeed, ReaderGetsEveryRowInOrderWhateverOrderTheyComeIn) {
  const int w = 3, h = 6;
  row_feed feed(w, h);
  std::vector<int> got;
  thread_group reader;
  reader.start([&](std::stop_token) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = feed.wait(y);
      for (int x = 0; x < w; ++x) got.push_back(row[x]);
    }
  });
  for (int i : {3, 1, 5, 0, 2, 4}) {
    for (int x = 0; x < w; ++x) feed.row(i)[x] = static_cast<unsigned char>(10 * i + x);
    feed.finished(i);
  }
  reader.join();
  std::vector<int> want;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) want.push_back(10 * y + x);
  }
  EXPECT_EQ(got, want);
}

TEST(RowFeed, CloseEndsAWaitingReaderAndFinishFromFillsOnlyMissingRows) {
  // Closed short: the rows before the first missing one are still read, that one ends the
  // reader, also one already waiting for it.
  row_feed closed(2, 4);
  closed.row(0)[0] = 7;
  closed.finished(0);
  closed.finished(2);
  bool ended = false;
  thread_group reader;
  reader.start([&](std::stop_token) {
    EXPECT_EQ(closed.wait(0)[0], 7);
    try {
      closed.wait(1);
    } catch (const row_feed_closed&) {
      ended = true;
    }
  });
  closed.close();
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_THROW(closed.wait(2), row_feed_closed);

  // The rows handed over stay; the others come from the whole image.
  row_feed fed(2, 3);
  fed.row(1)[0] = 50;
  fed.row(1)[1] = 51;
  fed.finished(1);
  const unsigned char image[6] = {1, 2, 3, 4, 5, 6};
  fed.finish_from(image);
  fed.close();
  std::vector<int> got;
  for (int y = 0; y < 3; ++y) {
    const unsigned char* row = fed.wait(y);
    got.insert(got.end(), row, row + 2);
  }
  EXPECT_EQ(got, (std::vector<int>{1, 2, 50, 51, 5, 6}));
}

}  // namespace
