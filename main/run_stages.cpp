// Runs the stereo matcher's stages in order, or overlapped with the encoding and writing of
// their maps; both give the same output lines and files.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "main/image_io.h"
#include "main/stage_runner.h"
#include "main/write_map.h"
#include "pfm/pfm.h"
#include "png/png_io.h"
#include "util/run_clock.h"
#include "util/threads.h"

std::string name_beside(const std::string& name, const char* ending) {
  return name.substr(0, name.rfind('.')) + ending;
}

namespace {

// The side files of a map's raw disparities.
void write_raw(const map_output& out, int width, int height) {
  if (out.raw.empty()) return;
  if (!out.pfm_file.empty()) {
    write_float_arr_into_pfm(out.pfm_file.c_str(), out.raw.data(), width, height);
  }
  if (!out.kitti_file.empty()) {
    std::vector<float> values(out.raw.begin(), out.raw.end());
    for (float& v : values) {
      if (v == out.unknown) v = std::numeric_limits<float>::quiet_NaN();
    }
    write_disparity_arr_into_kitti_png(out.kitti_file.c_str(), values.data(), width, height);
  }
}

int run_in_order(const std::vector<stage_step>& stages, int width, int height,
                 const std::function<void()>& abandon, std::vector<double>* seconds) {
  for (const stage_step& stage : stages) {
    std::printf("%s ...\n", stage.what);
    if (stage.progress != nullptr) stage.progress->show();
    const auto start = std::chrono::steady_clock::now();
    stage.compute();
    if (seconds != nullptr) seconds->push_back(seconds_since(start));
    if (stage.progress != nullptr) stage.progress->close();
    std::printf("%s ... done.\n", stage.what);
    map_output out = stage.output();
    if (!out.bytes.empty()) {
      write_encoded_png(out.name.c_str(), encode_gray_bytes_as_png(out.name.c_str(), width, height,
                                                                   out.bytes.data()));
    } else if (write_map(out.name.data(), out.levels.data(), width, height) != 0) {
      abandon();
      return 1;
    }
    write_raw(out, width, height);
  }
  return 0;
}

// One stage of an overlapped run, shared by the computing and the writing thread.
struct stage_slot {
  bool computed = false;
  std::exception_ptr failure;  // of the computation
  std::string name;
  bool png = false;
  std::future<std::vector<unsigned char>> encoded;  // a PNG file's bytes
  image_vector<int> levels;                         // any other format's levels
  map_output side;                                  // the raw disparities and their files
};

// Writes the map of a computed stage. False after an unsupported extension has been reported.
bool write_slot(stage_slot* slot, int width, int height) {
  if (slot->png) {
    write_encoded_png(slot->name.c_str(), slot->encoded.get());
  } else if (write_image(slot->name.data(), slot->levels.data(), width, height) != 0) {
    return false;
  }
  write_raw(slot->side, width, height);
  return true;
}

int run_overlapped(const std::vector<stage_step>& stages, int width, int height,
                   const std::function<void()>& abandon, std::vector<double>* seconds) {
  const std::size_t count = stages.size();
  std::vector<stage_slot> slots(count);
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;  // the writing thread has ended the run early
  int status = 0;
  std::exception_ptr write_failure;
  // Declared after everything their threads use, so they are joined first on every path.
  thread_group encoders;
  thread_group writer;
  // The feeds of the maps encoded as their rows come. A stage's feed is made and attached, and
  // its encoding started, before the stage before it computes (whose work may start this
  // stage's); closed however the run ends, before the encodings are joined, which ends an
  // encoding still waiting for rows.
  std::vector<std::shared_ptr<row_feed>> feeds(count);
  struct feeds_closer {
    std::vector<std::shared_ptr<row_feed>>& feeds;
    void close() {
      for (const std::shared_ptr<row_feed>& feed : feeds) {
        if (feed != nullptr) feed->close();
      }
    }
    ~feeds_closer() { close(); }
  } closer{feeds};
  auto attach = [&](std::size_t s) {
    if (s >= count || !stages[s].attach || feeds[s] != nullptr) return;
    feeds[s] = std::make_shared<row_feed>(width, height);
    slots[s].encoded =
        encode_png_from_feed(&encoders, stages[s].stream_name, width, height, feeds[s]);
    stages[s].attach(feeds[s]);
  };

  // The lines and the files, strictly in the order of the in-order run.
  writer.start([&](std::stop_token) {
    for (std::size_t k = 0; k < count; ++k) {
      stage_slot& slot = slots[k];
      std::printf("%s ...\n", stages[k].what);
      if (stages[k].progress != nullptr) stages[k].progress->show();
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return slot.computed; });
        if (slot.failure) return;
      }
      if (stages[k].progress != nullptr) stages[k].progress->close();
      std::printf("%s ... done.\n", stages[k].what);
      bool written = false;
      try {
        written = write_slot(&slot, width, height);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        write_failure = std::current_exception();
      }
      if (!written) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!write_failure) status = 1;
          stopped = true;
        }
        abandon();
        return;
      }
      slot.levels = image_vector<int>();
      slot.side = map_output();
    }
  });

  // The computations, each as soon as the one before has ended.
  for (std::size_t k = 0; k < count; ++k) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopped) break;
    }
    stage_slot& slot = slots[k];
    std::exception_ptr failure;
    try {
      attach(k);
      attach(k + 1);
      const auto start = std::chrono::steady_clock::now();
      stages[k].compute();
      if (seconds != nullptr) seconds->push_back(seconds_since(start));
      map_output out = stages[k].output();
      slot.name = std::move(out.name);
      slot.png = format_of_filename(slot.name.c_str()) == image_format::png;
      slot.side.raw = std::move(out.raw);
      slot.side.pfm_file = std::move(out.pfm_file);
      slot.side.kitti_file = std::move(out.kitti_file);
      slot.side.unknown = out.unknown;
      if (feeds[k] != nullptr && slot.png) {
        // Rows the stage did not hand over come from its map as written.
        if (out.bytes.empty()) out.bytes = low_bytes_of(out.levels.data(), out.levels.size());
        feeds[k]->finish_from(out.bytes.data());
      } else if (slot.png) {
        auto encode = std::make_shared<std::packaged_task<std::vector<unsigned char>()>>(
            [name = slot.name,
             levels = out.bytes.empty() ? low_bytes_of(out.levels.data(), out.levels.size())
                                        : std::move(out.bytes),
             width, height] {
              return encode_gray_bytes_as_png(name.c_str(), width, height, levels.data());
            });
        slot.encoded = encode->get_future();
        encoders.start([encode](std::stop_token) { (*encode)(); });
      } else {
        slot.levels = std::move(out.levels);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      slot.computed = true;
      slot.failure = failure;
    }
    changed.notify_all();
    if (failure) break;
  }
  writer.join();
  closer.close();
  encoders.join();
  for (const stage_slot& slot : slots) {
    if (slot.failure) std::rethrow_exception(slot.failure);
  }
  if (write_failure) std::rethrow_exception(write_failure);
  return status;
}

}  // namespace

int run_stages(const std::vector<stage_step>& stages, int width, int height, int threads,
               const std::function<void()>& abandon, std::vector<double>* seconds) {
  return threads > 1 ? run_overlapped(stages, width, height, abandon, seconds)
                     : run_in_order(stages, width, height, abandon, seconds);
}
