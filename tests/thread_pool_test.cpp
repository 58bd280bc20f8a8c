// The pool: its loop hands out every item once with a worker index no other running item has,
// failures and stop requests end a loop cleanly, tasks run once and may be waited for from
// within a loop, and a pool of one runs everything on its owner.
#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "main/run_reporting_failures.h"

namespace {

TEST(ThreadPool, LoopRunsEveryItemOnceWithADistinctWorkerIndex) {
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(workers);
    thread_pool pool(workers);
    EXPECT_EQ(pool.workers(), workers);
    EXPECT_EQ(pool.current_worker(), 0);
    for (std::size_t count : {0, 1, 2, 5, 7, 100, 500}) {
      std::vector<std::atomic<int>> runs(count);
      std::vector<std::atomic<int>> busy(static_cast<std::size_t>(workers));
      std::atomic<bool> shared_index{false}, bad_index{false};
      pool.parallel_for(count, [&](int worker, std::size_t k) {
        if (worker < 0 || worker >= workers) {
          bad_index = true;
          return;
        }
        if (busy[static_cast<std::size_t>(worker)].fetch_add(1) != 0) shared_index = true;
        runs[k].fetch_add(1);
        std::this_thread::yield();
        busy[static_cast<std::size_t>(worker)].fetch_sub(1);
      });
      EXPECT_FALSE(bad_index);
      EXPECT_FALSE(shared_index);
      for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
    }
  }
}

TEST(ThreadPool, FailureStopsClaimingAndIsRethrownOnceAllHaveEnded) {
  for (int workers : {1, 2, 3}) {
    SCOPED_TRACE(workers);
    thread_pool pool(workers);
    std::atomic<int> running{0}, after_failure{0};
    std::atomic<bool> failed{false};
    EXPECT_THROW(pool.parallel_for(1000,
                                   [&](int, std::size_t k) {
                                     running.fetch_add(1);
                                     if (failed) after_failure.fetch_add(1);
                                     if (k == 5) {
                                       failed = true;
                                       running.fetch_sub(1);
                                       throw std::runtime_error("item 5");
                                     }
                                     // Long against the failure's unwinding, in which
                                     // another worker may still claim one item.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     running.fetch_sub(1);
                                   }),
                 std::runtime_error);
    // Every item had ended when the failure came back, and claiming stopped soon after it.
    EXPECT_EQ(running.load(), 0);
    // At most the items already claimed by the other workers run after the failure.
    EXPECT_LT(after_failure.load(), workers);
    // The pool goes on working after a failed loop.
    std::atomic<int> sum{0};
    pool.parallel_for(10, [&](int, std::size_t k) { sum += static_cast<int>(k); });
    EXPECT_EQ(sum.load(), 45);
  }
}

// An allocation failure in an item ends a program's run as any other: the usual message on
// standard error and status 1, once every item has ended.
TEST(ThreadPool, ItemAllocationFailureEndsRunWithStatusOne) {
  testing::internal::CaptureStderr();
  std::atomic<int> running{0};
  const int status = run_reporting_failures([&] {
    thread_pool pool(3);
    pool.parallel_for(64, [&](int, std::size_t k) {
      running.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      running.fetch_sub(1);
      if (k == 5) throw std::bad_alloc();
    });
    return 0;
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "out of memory\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(running.load(), 0);
}

TEST(ThreadPool, StopRequestEndsTheLoopWithoutAFailure) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    thread_pool pool(workers);
    std::stop_source stop;
    std::atomic<int> ran{0};
    pool.parallel_for(
        100000,
        [&](int, std::size_t k) {
          ran.fetch_add(1);
          if (k == 10) stop.request_stop();
        },
        stop.get_token());
    EXPECT_GE(ran.load(), 11);
    EXPECT_LT(ran.load(), 50000);
    if (workers == 1) {
      EXPECT_EQ(ran.load(), 11);
    }
  }
}

TEST(ThreadPool, TasksRunOnceAndRethrowTheirFailure) {
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    thread_pool pool(workers);
    std::atomic<int> ran{0};
    std::vector<pool_task> tasks;
    for (int t = 0; t < 20; ++t) tasks.push_back(pool.run([&] { ran.fetch_add(1); }));
    for (pool_task& task : tasks) task.wait();
    EXPECT_EQ(ran.load(), 20);
    pool_task failing = pool.run([] { throw std::runtime_error("task"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
    EXPECT_FALSE(failing.valid());
  }
}

TEST(ThreadPool, PoolOfOneRunsEverythingOnItsOwner) {
  thread_pool pool(1);
  const std::thread::id owner = std::this_thread::get_id();
  bool elsewhere = false;
  pool.parallel_for(50, [&](int worker, std::size_t) {
    if (worker != 0 || std::this_thread::get_id() != owner) elsewhere = true;
  });
  pool_task task = pool.run([&] {
    if (std::this_thread::get_id() != owner) elsewhere = true;
  });
  task.wait();
  EXPECT_FALSE(elsewhere);
}

// Item k waits for a task that item 0 started, or for item k - 1 to have ended, as the search's
// groups wait for the group before: a thread waits only for work a running thread holds (or that
// it runs itself), so the loop ends at every pool size.
TEST(ThreadPool, LoopBodyMayWaitForATaskOrAnEarlierItem) {
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(workers);
    thread_pool pool(workers);
    std::atomic<int> inner{0};
    pool_task side = pool.run([&] { inner.fetch_add(1); });
    std::vector<std::atomic<int>> done(64);
    pool.parallel_for(64, [&](int, std::size_t k) {
      if (k == 0) {
        side.wait();
      } else {
        while (done[k - 1].load() == 0) done[k - 1].wait(0);
      }
      done[k] = 1;
      done[k].notify_all();
    });
    EXPECT_EQ(inner.load(), 1);
    // A nested loop inside an item, and a task that runs a loop.
    std::atomic<int> nested{0};
    pool.parallel_for(4, [&](int, std::size_t) {
      pool.parallel_for(8, [&](int, std::size_t) { nested.fetch_add(1); });
    });
    EXPECT_EQ(nested.load(), 32);
    pool_task looping = pool.run(
        [&] { pool.parallel_for(10, [&](int, std::size_t) { nested.fetch_add(1); }); });
    looping.wait();
    EXPECT_EQ(nested.load(), 42);
  }
}

TEST(ThreadPool, OutsideThreadCannotRunALoop) {
  thread_pool pool(2);
  std::atomic<bool> refused{false};
  std::thread outside([&] {
    EXPECT_EQ(pool.current_worker(), -1);
    try {
      pool.parallel_for(3, [](int, std::size_t) {});
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  outside.join();
  EXPECT_TRUE(refused);
}

TEST(ThreadPool, UnwaitedTasksAreDroppedOrWaitedFor) {
  std::atomic<int> ran{0};
  {
    thread_pool pool(1);
    pool_task never = pool.run([&] { ran.fetch_add(1); });
    // Destroyed unwaited on a pool of one: nobody started it, so it is dropped.
  }
  EXPECT_EQ(ran.load(), 0);
  {
    thread_pool pool(3);
    std::atomic<bool> started{false};
    pool_task slow = pool.run([&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ran.fetch_add(1);
    });
    while (!started) std::this_thread::yield();
    // slow's destructor waits for it before the pool goes.
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
