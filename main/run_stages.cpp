// Runs the stereo matcher's stages in order, or overlapped with the encoding and writing of
// their maps; both give the same output lines and files.
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/image_io.h"
#include "main/stage_runner.h"
#include "main/write_map.h"
#include "pfm/pfm.h"
#include "png/png_io.h"

std::string pfm_name(const std::string& name) { return name.substr(0, name.rfind('.')) + ".pfm"; }

namespace {

void write_pfm_beside(const std::string& name, const image_vector<int>& raw, int width,
                      int height) {
  if (!raw.empty()) write_disparity_arr_into_pfm(pfm_name(name).c_str(), raw.data(), width, height);
}

}  // namespace

int run_stages_in_order(const std::vector<stage_step>& stages, int width, int height) {
  for (const stage_step& stage : stages) {
    std::printf("%s ...\n", stage.what);
    {
      std::optional<progress_meter> meter;
      if (stage.progress_label != nullptr) {
        meter.emplace(stage.progress_label, stage.progress_units);
      }
      stage.compute(meter ? &*meter : nullptr);
    }
    std::printf("%s ... done.\n", stage.what);
    map_output out = stage.output();
    if (!out.bytes.empty()) {
      write_encoded_png(out.name.c_str(),
                        encode_gray_bytes_as_png(out.name.c_str(), width, height, out.bytes.data()));
    } else if (write_map(out.name.data(), out.levels.data(), width, height) != 0) {
      return 1;
    }
    write_pfm_beside(out.name, out.raw, width, height);
  }
  return 0;
}

namespace {

// One stage of an overlapped run, shared by the computing and the writing thread.
struct stage_slot {
  std::unique_ptr<progress_meter> meter;
  bool computed = false;
  std::exception_ptr failure;  // of the computation
  std::string name;
  bool png = false;
  std::future<std::vector<unsigned char>> encoded;  // a PNG file's bytes
  image_vector<int> levels;                         // any other format's levels
  image_vector<int> raw;
};

// Writes the map of a computed stage. False after an unsupported extension has been reported.
bool write_slot(stage_slot* slot, int width, int height) {
  if (slot->png) {
    write_encoded_png(slot->name.c_str(), slot->encoded.get());
  } else if (write_image(slot->name.data(), slot->levels.data(), width, height) != 0) {
    return false;
  }
  write_pfm_beside(slot->name, slot->raw, width, height);
  return true;
}

}  // namespace

int run_stages_overlapped(const std::vector<stage_step>& stages, int width, int height) {
  const std::size_t count = stages.size();
  std::vector<stage_slot> slots(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (stages[k].progress_label != nullptr) {
      slots[k].meter = std::make_unique<progress_meter>(
          stages[k].progress_label, stages[k].progress_units, stderr_is_terminal(), true);
    }
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;  // the writing thread has ended the run early
  int status = 0;
  std::exception_ptr write_failure;

  // The lines and the files, strictly in the order of the in-order run.
  std::thread writer([&] {
    for (std::size_t k = 0; k < count; ++k) {
      stage_slot& slot = slots[k];
      std::printf("%s ...\n", stages[k].what);
      if (slot.meter) slot.meter->show();
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return slot.computed; });
        if (slot.failure) return;
      }
      slot.meter.reset();
      std::printf("%s ... done.\n", stages[k].what);
      bool written = false;
      try {
        written = write_slot(&slot, width, height);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        write_failure = std::current_exception();
      }
      if (!written) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!write_failure) status = 1;
        stopped = true;
        return;
      }
      slot.levels = image_vector<int>();
      slot.raw = image_vector<int>();
    }
  });

  // Work that starts ahead of its stage, then the computations, each as soon as the one before
  // has ended.
  for (std::size_t k = 0; k < count; ++k) {
    if (stages[k].begin) stages[k].begin(slots[k].meter.get());
  }
  for (std::size_t k = 0; k < count; ++k) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopped) break;
    }
    stage_slot& slot = slots[k];
    std::exception_ptr failure;
    try {
      stages[k].compute(slot.meter.get());
      map_output out = stages[k].output();
      slot.name = std::move(out.name);
      slot.png = format_of_filename(slot.name.c_str()) == image_format::png;
      slot.raw = std::move(out.raw);
      if (slot.png) {
        image_vector<unsigned char> levels =
            out.bytes.empty() ? low_bytes_of(out.levels.data(), out.levels.size())
                              : std::move(out.bytes);
        slot.encoded = std::async(std::launch::async,
                                  [name = slot.name, levels = std::move(levels), width, height] {
                                    return encode_gray_bytes_as_png(name.c_str(), width, height,
                                                                    levels.data());
                                  });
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
  for (const stage_slot& slot : slots) {
    if (slot.failure) std::rethrow_exception(slot.failure);
  }
  if (write_failure) std::rethrow_exception(write_failure);
  return status;
}
