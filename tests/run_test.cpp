// The run in process: the step graph on a pool, the ordered output, and tolvane's stages with
// their files through a writer that records them, or fails the write of one stage.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "main/map_files.h"
#include "pipeline/ordered_output.h"
#include "pipeline/pipeline.h"
#include "pipeline/step_graph.h"
#include "util/image_error.h"
#include "util/thread_pool.h"

namespace {

// The threads of this process.
int thread_count_now() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// Waits a little for threads that have been joined to leave /proc (they are gone once joined,
// but the count may be read while the kernel still lists one).
int settled_thread_count(int expected) {
  int now = thread_count_now();
  for (int k = 0; k < 100 && now != expected; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = thread_count_now();
  }
  return now;
}

// Lines printed into memory.
class captured_lines {
 public:
  captured_lines() : file_(open_memstream(&text_, &size_)) {}
  ~captured_lines() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(text_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(StepGraph, EachStepAfterThoseItWaitsFor) {
  // A diamond and a chain: on a pool of one in the order added, on more workers in any order the
  // edges allow, every step once.
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(workers);
    thread_pool pool(workers);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::vector<int>> after = {{}, {0}, {0}, {1, 2}, {3}, {}, {5, 4}};
    step_graph graph;
    for (std::size_t step = 0; step < after.size(); ++step) {
      graph.add(
          [&, step](std::stop_token) {
            std::this_thread::yield();
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(static_cast<int>(step));
          },
          after[step]);
    }
    graph.run(pool, {});
    ASSERT_EQ(order.size(), after.size());
    std::vector<int> position(after.size());
    for (std::size_t k = 0; k < order.size(); ++k) position[order[k]] = static_cast<int>(k);
    for (std::size_t step = 0; step < after.size(); ++step) {
      for (int before : after[step]) EXPECT_LT(position[before], position[step]) << step;
    }
    if (workers == 1) {
      EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    }
  }
}

TEST(StepGraph, StopOrFailureSkipsTheStepsNotStarted) {
  struct Case {
    const char* name;
    bool fail;  // step 1 throws, else it requests the stop
  };
  for (const Case c : {Case{"stop", false}, Case{"failure", true}}) {
    for (int workers : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
      thread_pool pool(workers);
      std::stop_source stop;
      std::atomic<int> ran{0};
      step_graph graph;
      const int first = graph.add([&](std::stop_token) { ++ran; });
      const int second = graph.add(
          [&](std::stop_token) {
            ++ran;
            if (c.fail) throw std::runtime_error("step 1");
            stop.request_stop();
          },
          {first});
      graph.add([](std::stop_token) {}, {first});  // may run beside step 1, or be skipped
      graph.add([&](std::stop_token) { ++ran; }, {second});
      if (c.fail) {
        EXPECT_THROW(graph.run(pool, stop), std::runtime_error);
      } else {
        graph.run(pool, stop);
      }
      EXPECT_TRUE(stop.stop_requested());
      EXPECT_EQ(ran.load(), 2);
    }
  }
}

// Records what the ordered output presents, and fails the write of one stage.
class recording_presenter : public ordered_output::presenter {
 public:
  void started(int stage) override { add("start " + std::to_string(stage)); }
  void finished(int stage) override { add("end " + std::to_string(stage)); }
  void add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

TEST(OrderedOutput, StageOrderWhateverTheOrderOfTheResults) {
  struct Case {
    const char* name;
    std::vector<int> arrival;
    int failing;  // the stage whose write fails (-1: none)
    bool throws;  // it throws instead of reporting
  };
  const Case cases[] = {
      {"in order", {0, 1, 2, 3}, -1, false},     {"reversed", {3, 2, 1, 0}, -1, false},
      {"mixed", {1, 3, 0, 2}, -1, false},        {"write 1 fails", {2, 3, 1, 0}, 1, false},
      {"write 0 throws", {0, 1, 2, 3}, 0, true}, {"last write fails", {3, 0, 2, 1}, 3, false}};
  for (const Case& c : cases) {
    for (bool background : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (background ? ", background" : ", inline"));
      recording_presenter shown;
      std::stop_source stop;
      int status = -1;
      bool threw = false;
      {
        ordered_output out(std::vector<progress_meter*>(4, nullptr), shown, background, stop);
        for (int stage : c.arrival) {
          out.deliver(stage, [&shown, &c, stage]() -> int {
            if (stage == c.failing && c.throws) throw image_error("cannot write");
            shown.add("write " + std::to_string(stage));
            return stage == c.failing ? 1 : 0;
          });
        }
        try {
          status = out.finish();
        } catch (const image_error&) {
          threw = true;
        }
      }
      std::vector<std::string> want;
      const int last = c.failing < 0 ? 3 : c.failing;
      for (int stage = 0; stage <= last; ++stage) {
        want.push_back("start " + std::to_string(stage));
        want.push_back("end " + std::to_string(stage));
        if (!(stage == c.failing && c.throws)) want.push_back("write " + std::to_string(stage));
      }
      EXPECT_EQ(shown.events, want);
      EXPECT_EQ(threw, c.throws);
      if (!c.throws) {
        EXPECT_EQ(status, c.failing < 0 ? 0 : 1);
      }
      EXPECT_EQ(stop.stop_requested(), c.failing >= 0);
    }
  }
}

TEST(OrderedOutput, EndsAtTheFirstResultMissing) {
  // A run that stops short delivers some stages only: those before the first missing one are
  // presented and written, nothing after.
  for (bool background : {false, true}) {
    SCOPED_TRACE(background);
    recording_presenter shown;
    ordered_output out(std::vector<progress_meter*>(4, nullptr), shown, background, {});
    for (int stage : {0, 2, 3}) out.deliver(stage, {});
    EXPECT_EQ(out.finish(), 0);
    EXPECT_EQ(shown.events, (std::vector<std::string>{"start 0", "end 0", "start 1"}));
  }
}

// A textured pair whose right image is the left one shifted, packed as the stages take it.
struct packed_pair {
  int width = 40, height = 24;
  std::vector<std::uint32_t> left, right;
};
packed_pair textured_pair() {
  packed_pair pair;
  const int shift = 3, wide = pair.width + shift;
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> sample(0, 255);
  std::vector<std::uint32_t> texture(static_cast<std::size_t>(wide) * pair.height);
  for (std::uint32_t& v : texture) v = sample(rng) | sample(rng) << 8 | sample(rng) << 16;
  for (int i = 0; i < pair.height; ++i) {
    for (int j = 0; j < pair.width; ++j) {
      pair.left.push_back(texture[static_cast<std::size_t>(i) * wide + j + shift]);
      pair.right.push_back(texture[static_cast<std::size_t>(i) * wide + j]);
    }
  }
  return pair;
}

match_settings default_settings() {
  match_settings s;
  s.min_d1 = 0;
  s.max_d1 = 8;
  s.radius = 2;
  s.alpha = 0.9;
  s.max_cost_color = 7;
  s.max_cost_gradient = 2;
  s.disp_tol = 0;
  s.radius_smooth = 3;
  s.sigma_space = 9;
  s.sigma_color = 25;
  return s;
}

// Keeps every file written, in order, as its name and bytes; the write number `failing`
// (counted from 1) reports its failure on `lines` and returns 1, or throws.
class recording_writer : public map_writer {
 public:
  recording_writer(std::FILE* lines, int failing, bool throws)
      : lines_(lines), failing_(failing), throws_(throws) {}
  int write_levels(const std::string& name, const int* levels, int width, int height) override {
    std::string bytes;
    for (std::size_t k = 0; k < static_cast<std::size_t>(width) * height; ++k) {
      bytes.push_back(static_cast<char>(levels[k]));
    }
    return keep(name, bytes);
  }
  int write_png(const std::string& name, const std::vector<unsigned char>& png_bytes) override {
    return keep(name, std::string(png_bytes.begin(), png_bytes.end()));
  }
  int write_pfm(const std::string& name, const float*, int, int) override {
    return keep(name, "pfm");
  }
  int write_kitti(const std::string& name, const float*, int, int) override {
    return keep(name, "kitti");
  }
  std::vector<std::pair<std::string, std::string>> files;

 private:
  int keep(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(files.size()) + 1 == failing_) {
      if (throws_) throw image_error("cannot write " + name);
      std::fprintf(lines_, "cannot write %s\n", name.c_str());
      return 1;
    }
    files.emplace_back(name, bytes);
    return 0;
  }
  std::mutex mutex_;
  std::FILE* lines_;
  int failing_;
  bool throws_;
};

std::string stage_lines(int stages) {
  std::string text;
  for (int k = 0; k < stages; ++k) {
    text += std::string(kMatchStageNames[k]) + " ...\n" + kMatchStageNames[k] + " ... done.\n";
  }
  return text;
}

struct run_record {
  int status = -1;
  bool threw = false;
  std::string lines;
  std::vector<std::pair<std::string, std::string>> files;
  int threads_with_pool = 0;  // the process's threads right after the run, its pool still there
};

// One run on a pool of `threads`; failing and throws as for recording_writer.
run_record run_match(const match_file_names& names, int threads, int failing, bool throws) {
  const packed_pair pair = textured_pair();
  run_record record;
  captured_lines lines;
  recording_writer writer(lines.file(), failing, throws);
  thread_pool pool(threads);
  try {
    record.status = match_into_files(pair.width, pair.height, pair.left.data(), pair.right.data(),
                                     default_settings(), names, pool, writer, lines.file());
  } catch (const image_error&) {
    record.threw = true;
  }
  record.threads_with_pool = thread_count_now();
  record.lines = lines.text();
  record.files = writer.files;
  return record;
}

TEST(MatchIntoFiles, FailedWriteAfterEachStageEndsTheRunThere) {
  // PNG maps: with 3 threads they are encoded beside the stages, the smoothed ones as their
  // rows come, and written by a thread of their own; the lines and the files before the failure
  // must still be exactly those of the run on one thread, and nothing may follow it.
  const match_file_names names = {"disp1.png", "disp2.png", "occ1.png", "occ2.png", "", "", "", ""};
  const run_record complete = run_match(names, 1, 0, false);
  ASSERT_EQ(complete.status, 0);
  ASSERT_EQ(complete.lines, stage_lines(8));
  ASSERT_EQ(complete.files.size(), 8u);
  const char* const kWritten[8] = {"disp1.png", "disp2.png", "occ1.png",  "occ2.png",
                                   "disp1.png", "disp2.png", "disp1.png", "disp2.png"};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(complete.files[k].first, kWritten[k]) << k;

  for (int threads : {1, 3}) {
    const run_record again = run_match(names, threads, 0, false);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.files, complete.files) << threads << " threads";
    for (int failing = 1; failing <= 8; ++failing) {
      for (bool throws : {false, true}) {
        SCOPED_TRACE(testing::Message() << "write " << failing << (throws ? " throws" : " fails")
                                        << ", " << threads << " threads");
        const int before = thread_count_now();
        const run_record r = run_match(names, threads, failing, throws);
        EXPECT_EQ(r.threw, throws);
        if (!throws) {
          EXPECT_EQ(r.status, 1);
        }
        EXPECT_EQ(r.lines,
                  stage_lines(failing) +
                      (throws ? "" : "cannot write " + std::string(kWritten[failing - 1]) + "\n"));
        const std::vector<std::pair<std::string, std::string>> want(
            complete.files.begin(), complete.files.begin() + (failing - 1));
        EXPECT_EQ(r.files, want);
        // Every thread of the run has ended by the time it returns: the writer and the
        // encoders; the pool's own go with the pool.
        EXPECT_EQ(r.threads_with_pool, before + threads - 1);
        EXPECT_EQ(settled_thread_count(before), before);
      }
    }
  }
}

TEST(MatchIntoFiles, OtherFormatsAndSideFiles) {
  // TIFF maps go to the writer as levels; the raw side files follow their map, in its stage.
  const match_file_names names = {"disp1.tif", "disp2.tif", "occ1.tif",        "occ2.tif",
                                  "disp1.pfm", "disp2.pfm", "disp1_kitti.png", "disp2_kitti.png"};
  const run_record one = run_match(names, 1, 0, false);
  ASSERT_EQ(one.status, 0);
  std::vector<std::string> written;
  for (const auto& file : one.files) written.push_back(file.first);
  std::vector<std::string> want;
  for (const char* map : {"disp1", "disp2", "occ1", "occ2", "disp1", "disp2", "disp1", "disp2"}) {
    const std::string name = map;
    want.push_back(name + ".tif");
    if (name.rfind("disp", 0) == 0) {
      want.push_back(name + ".pfm");
      want.push_back(name + "_kitti.png");
    }
  }
  EXPECT_EQ(written, want);
  const run_record three = run_match(names, 3, 0, false);
  EXPECT_EQ(three.files, one.files);
  // A failing side file ends the run in its stage too.
  const run_record failed = run_match(names, 3, 2, false);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.lines, stage_lines(1) + "cannot write disp1.pfm\n");
  EXPECT_EQ(failed.files.size(), 1u);
}

}  // namespace
