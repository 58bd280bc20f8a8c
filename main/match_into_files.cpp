// tolvane's stages and their files: each stage's lines, and the map it completed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/fast.h"
#include "main/image_io.h"
#include "main/map_files.h"
#include "pipeline/pipeline.h"
#include "util/c_array.h"

namespace {

// A disparity map as written: scaled to 0..255 over its search range (a PNG file's as the bytes
// it holds), and raw when it has side files.
// With sub-pixel maps the raw values come from maps, map 1 or 2.
map_output disparity_output(const std::string& name, const page_array<int>& disp_arr, int min_d,
                            int max_d, const std::string& pfm_file, const std::string& kitti_file,
                            const match_maps& maps, int map) {
  // Works on n values whatever the image's shape, so width and height play no part here. Exactly
  // one of bytes and levels gets filled, chosen by the extension in name; the other stays empty.
  const std::size_t n = disp_arr.size();
  map_output out{name, {}, {}};
  if (format_of_filename(name.c_str()) == image_format::png) {
    out.bytes.resize(n);
    normalize_image_fast(disp_arr.data(), out.bytes.data(), n, min_d, max_d);
  } else {
    out.levels.resize(n);
    normalize_image_fast(disp_arr.data(), out.levels.data(), n, min_d, max_d);
  }
  // The raw copy is made only when a side file is named, and unknown is set in this branch alone.
  // For image 2 searched over -32..0 unknown is -33, a value outside the range, so it cannot be
  // mistaken for a found disparity. The widening to long long keeps the subtraction from
  // overflowing at the smallest int.
  if (!pfm_file.empty() || !kitti_file.empty()) {
    out.raw.resize(n);
    // Sub-pixel values are asked for by map number and pixel index; without them the whole
    // disparities are converted one for one, exactly up to 2^24 in magnitude.
    if (maps.subpixel()) {
      for (std::size_t p = 0; p < n; ++p)
        out.raw[p] = static_cast<float>(maps.subpixel_value(map, p));
    } else {
      for (std::size_t p = 0; p < n; ++p) out.raw[p] = static_cast<float>(disp_arr[p]);
    }
    out.pfm_file = pfm_file;
    out.kitti_file = kitti_file;
    // Where no disparity won, the search leaves min_d - 1.
    out.unknown = static_cast<float>(static_cast<long long>(min_d) - 1);
  }
  return out;
}

// An occlusion map as written: unscaled.
map_output occlusion_output(const std::string& name, const page_array<int>& occ_arr) {
  const std::size_t n = occ_arr.size();
  map_output out{name, {}, {}};
  if (format_of_filename(name.c_str()) == image_format::png) {
    out.bytes.resize(n);
    // The values are taken as gray levels already, 0 or 255 as the help text describes them. The
    // cast keeps the low eight bits, so a map with other numbers would need scaling first.
    for (std::size_t k = 0; k < n; ++k) out.bytes[k] = static_cast<unsigned char>(occ_arr[k]);
  } else {
    out.levels.assign(occ_arr.data(), occ_arr.data() + n);
  }
  return out;
}

// Receives the run's stages and turns each finished map into a write step. For a smoothed map
// rows() may open a feed first, which completed() then hands back to map_files, so rows() has to
// come before completed() of the same stage. It keeps references to the settings, the file names
// and map_files, all of which must outlive it.
class tolvane_output : public match_output {
 public:
  tolvane_output(int width, const match_settings& s, const match_file_names& files, map_files& maps,
                 std::FILE* lines)
      : width_(width), s_(s), files_(files), maps_(maps), lines_(lines) {}

  void started(int stage) override {
    if (lines_ != nullptr) std::fprintf(lines_, "%s ...\n", kMatchStageNames[stage]);
  }
  void finished(int stage) override {
    if (lines_ != nullptr) std::fprintf(lines_, "%s ... done.\n", kMatchStageNames[stage]);
  }
  bool writes_in_background() const override { return maps_.background(); }

  // A smoothed disparity map goes to a PNG file as its rows come, scaled as disparity_output
  // scales it.
  const row_hook* rows(int stage) override {
    // Stage 6 smooths image 1's map; whatever other stage arrives here is handled as image 2's.
    const bool first = stage == 6;
    row_feed* feed = maps_.stream(first ? files_.disp1 : files_.disp2);
    // Without a feed the slot in feeds_ stays as it was, null on a first call, and completed()
    // then passes no feed for the map.
    if (feed == nullptr) return nullptr;
    feeds_[first ? 0 : 1] = feed;
    // Image 2's range is image 1's negated and swapped: 0..32 becomes -32..0. The shared pointer
    // lets copies of the hook use the same normalized_levels.
    auto levels = std::make_shared<normalized_levels>(first ? s_.min_d1 : -s_.max_d1,
                                                      first ? s_.max_d1 : -s_.min_d1);
    hooks_[first ? 0 : 1] = [feed, width = width_, levels](int i, const int* values) {
      // The row has to be filled before finished(i) reports it, since the feed may pass it on from
      // then.
      levels->apply(values, feed->row(i), static_cast<std::size_t>(width));
      feed->finished(i);
    };
    // Points into this object, so the hook is good only while the object lives.
    return &hooks_[first ? 0 : 1];
  }

  ordered_output::write_step completed(int stage, const match_maps& maps) override {
    switch (map_of_stage(stage)) {
      case match_map::disparity1:
        // Image 1's disparity map can be completed by more than one stage. Only stage 6 may have
        // streamed its rows, so the others pass a null feed.
        return maps_.written(disparity_output(files_.disp1, maps.disp1, s_.min_d1, s_.max_d1,
                                              files_.pfm1, files_.kitti1, maps, 1),
                             stage == 6 ? feeds_[0] : nullptr);
      case match_map::disparity2:
        return maps_.written(disparity_output(files_.disp2, maps.disp2, -s_.max_d1, -s_.min_d1,
                                              files_.pfm2, files_.kitti2, maps, 2),
                             stage == 7 ? feeds_[1] : nullptr);
      case match_map::occlusion1:
        return maps_.written(occlusion_output(files_.occ1, maps.occ1));
      case match_map::occlusion2:
        // Leaves the switch for the return below it, which gives the function a return on its last
        // path without a default label.
        break;
    }
    return maps_.written(occlusion_output(files_.occ2, maps.occ2));
  }

 private:
  int width_;
  const match_settings& s_;
  const match_file_names& files_;
  map_files& maps_;
  std::FILE* lines_;
  row_feed* feeds_[2] = {nullptr, nullptr};  // of the smoothed maps, when streamed
  row_hook hooks_[2];
};

}  // namespace

int match_into_files(int width, int height, const std::uint32_t* rgb1_arr,
                     const std::uint32_t* rgb2_arr, const match_settings& s,
                     const match_file_names& files, thread_pool& pool, map_writer& writer,
                     std::FILE* lines, std::vector<double>* seconds, double* search_seconds,
                     const std::function<void(const match_maps&)>& completed) {
  // Local to this call: whatever completed wants to keep from the maps it must copy out before it
  // returns.
  match_maps maps(elems(width, height));
  if (files.subpixel) maps.keep_subpixel();
  // Declared before the run's output, which writes through it.
  map_files written(width, height, writer, pool.workers() > 1);
  tolvane_output output(width, s, files, written, lines);
  const int status =
      match_stereo_pair(width, height, rgb1_arr, rgb2_arr, s, pool,
                        {.terminal = lines != nullptr, .report = {}}, &maps, output, {}, seconds);
  // Set whatever the status, whereas completed runs only after a status of 0.
  if (search_seconds != nullptr) *search_seconds = maps.search_seconds;
  if (status == 0 && completed) completed(maps);
  return status;
}
