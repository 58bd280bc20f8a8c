// The maps' files: written through a map_writer, PNG maps encoded beside the run.
#include "main/map_files.h"

#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "main/image_io.h"
#include "main/write_map.h"
#include "pfm/pfm.h"
#include "png/png_io.h"

// Turns each completed map into a step that writes its files later, in its turn. stream() gives a
// stage a feed whose rows are encoded as they arrive; written() picks up that encoding's future,
// or starts one for the whole map, and returns the step that waits for the bytes and passes them
// to the writer. Running encodings are kept in a list guarded by a mutex until the destructor ends
// them. The steps use this object and its writer, so both must outlive them.
std::string name_beside(const std::string& name, const char* ending) {
  // Without a dot, rfind gives npos and the whole name is kept: "disp1" with ".pfm" gives
  // "disp1.pfm", as "disp1.png" does.
  return name.substr(0, name.rfind('.')) + ending;
}

int map_writer::write_levels(const std::string& name, const int* levels, int width, int height) {
  std::string filename = name;  // write_image takes a char*
  return write_image(filename.data(), const_cast<int*>(levels), width, height);
}

int map_writer::write_png(const std::string& name, const std::vector<unsigned char>& png_bytes) {
  write_encoded_png(name.c_str(), png_bytes);
  return 0;
}

int map_writer::write_pfm(const std::string& name, const float* values, int width, int height) {
  write_float_arr_into_pfm(name.c_str(), values, width, height);
  return 0;
}

int map_writer::write_kitti(const std::string& name, const float* values, int width, int height) {
  write_disparity_arr_into_kitti_png(name.c_str(), values, width, height);
  return 0;
}

// One PNG map encoded beside the run. Closing its feed first ends an encoding still waiting
// for rows; the job is declared last, so that it has ended before the rest goes.
struct map_files::encoding {
  // Null when the whole map is encoded at once.
  std::shared_ptr<row_feed> feed;
  // Set only for a streamed map, until written() moves it out.
  std::future<std::vector<unsigned char>> bytes;
  background_job job;
};

map_files::map_files(int width, int height, map_writer& writer, bool background)
    : width_(width), height_(height), writer_(writer), background_(background) {}

// Takes no lock, so no other thread may still be in stream() or written().
map_files::~map_files() {
  for (const std::unique_ptr<encoding>& e : encodings_) {
    if (e->feed != nullptr) e->feed->close();
  }
  encodings_.clear();
}

void map_files::keep(std::unique_ptr<encoding> e) {
  std::lock_guard<std::mutex> lock(mutex_);
  encodings_.push_back(std::move(e));
}

row_feed* map_files::stream(const std::string& name) {
  if (!background_ || format_of_filename(name.c_str()) != image_format::png) return nullptr;
  auto e = std::make_unique<encoding>();
  e->feed = std::make_shared<row_feed>(width_, height_);
  e->bytes = encode_png_from_feed(&e->job, name, width_, height_, e->feed);
  // The raw pointer stays valid until the destructor, since the kept encoding shares the feed.
  row_feed* feed = e->feed.get();
  keep(std::move(e));
  return feed;
}

ordered_output::write_step map_files::written(map_output out, row_feed* streamed) {
  const int width = width_, height = height_;
  const bool png = format_of_filename(out.name.c_str()) == image_format::png;
  // Levels lie in 0..255, so their low bytes lose nothing.
  if (png && out.bytes.empty()) out.bytes = low_bytes_of(out.levels.data(), out.levels.size());
  // A future can only be moved; the shared_ptr lets the returned lambda be copied.
  std::shared_ptr<std::future<std::vector<unsigned char>>> encoded;
  if (png && background_) {
    encoded = std::make_shared<std::future<std::vector<unsigned char>>>();
    if (streamed != nullptr) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::unique_ptr<encoding>& e : encodings_) {
          // Moving the future out means written() takes a given feed only once.
          if (e->feed.get() == streamed) *encoded = std::move(e->bytes);
        }
      }
      // Rows the stage did not hand over come from its map as written.
      streamed->finish_from(out.bytes.data());
    } else {
      auto e = std::make_unique<encoding>();
      auto encode = std::make_shared<std::packaged_task<std::vector<unsigned char>()>>(
          [name = out.name, levels = std::move(out.bytes), width, height] {
            return encode_gray_bytes_as_png(name.c_str(), width, height, levels.data());
          });
      *encoded = encode->get_future();
      e->job.start([encode](std::stop_token) { (*encode)(); });
      keep(std::move(e));
    }
    // The step will use the future, so the map's bytes need not be held until its turn.
    out.bytes = image_vector<unsigned char>();
  }
  return [this, out = std::make_shared<map_output>(std::move(out)), encoded, png, width,
          height]() -> int {
    int status = 0;
    if (!png) {
      status = writer_.write_levels(out->name, out->levels.data(), width, height);
    } else if (encoded != nullptr) {
      // get() waits for the encoding, rethrows its failure on the writing thread and works once,
      // so the step must run only once.
      status = writer_.write_png(out->name, encoded->get());
    } else {
      status = writer_.write_png(
          out->name, encode_gray_bytes_as_png(out->name.c_str(), width, height, out->bytes.data()));
    }
    // A map that could not be written gets no side files either.
    if (status != 0 || out->raw.empty()) return status;
    if (!out->pfm_file.empty()) {
      status = writer_.write_pfm(out->pfm_file, out->raw.data(), width, height);
      if (status != 0) return status;
    }
    if (!out->kitti_file.empty()) {
      std::vector<float> values(out->raw.begin(), out->raw.end());
      for (float& v : values) {
        // The writer takes NaN as no disparity: with unknown -1, the values 12.5 and -1 become
        // 12.5 and NaN. The PFM file above keeps the -1.
        if (v == out->unknown) v = std::numeric_limits<float>::quiet_NaN();
      }
      status = writer_.write_kitti(out->kitti_file, values.data(), width, height);
    }
    return status;
  };
}
