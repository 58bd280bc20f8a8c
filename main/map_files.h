// Writing the programs' maps as their stages complete: what a stage leaves to write, the
// writer that puts it into files (a test may put another in its place), and the encoding of PNG
// maps beside the run.
#ifndef MAIN_MAP_FILES_H
#define MAIN_MAP_FILES_H

#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

#include "pipeline/background_job.h"
#include "pipeline/ordered_output.h"
#include "pipeline/pipeline.h"
#include "util/page_memory.h"
#include "util/row_feed.h"
#include "util/thread_pool.h"

// A file beside a map: its name with the extension (from the last dot) replaced by ending.
std::string name_beside(const std::string& name, const char* ending);

// What a stage leaves to write: 8-bit levels (0..255) to a file and, when raw is not empty, the
// raw disparities to the side files named (each one only when its name is not empty).
struct map_output {
  std::string name;
  image_vector<int> levels;
  // For a PNG file, instead of levels: their low bytes, which is what the file holds.
  image_vector<unsigned char> bytes = {};
  image_vector<float> raw = {};
  std::string pfm_file = {};    // raw as a float32 PFM file
  std::string kitti_file = {};  // raw as a 16-bit PNG of |disparity| x 256
  float unknown = 0;            // the raw value of a pixel without a disparity (0 in the PNG)
};

// Where the files go. Each function returns 0, or 1 after reporting on standard output why the
// file cannot be written (an unsupported extension); a failed write throws image_error. These
// write the files, as write_image, write_encoded_png, write_float_arr_into_pfm and
// write_disparity_arr_into_kitti_png do.
class map_writer {
 public:
  virtual ~map_writer() = default;
  // A map of levels, in the format its name's extension chooses.
  virtual int write_levels(const std::string& name, const int* levels, int width, int height);
  // A PNG file, encoded already.
  virtual int write_png(const std::string& name, const std::vector<unsigned char>& png_bytes);
  virtual int write_pfm(const std::string& name, const float* values, int width, int height);
  // Values that are NaN have no disparity.
  virtual int write_kitti(const std::string& name, const float* values, int width, int height);
};

// The maps of one run, width x height each, written through a map_writer in the order their
// stages come. With `background`, each PNG map is encoded on a thread of its own as soon as its
// stage completes (a streamed one as its rows come), so that the file is written, in its turn,
// while later stages compute; otherwise it is encoded when written, on the writing thread.
class map_files {
 public:
  map_files(int width, int height, map_writer& writer, bool background);
  // Closes every feed, which ends an encoding still waiting for rows, then waits for the
  // encodings.
  ~map_files();
  map_files(const map_files&) = delete;
  map_files& operator=(const map_files&) = delete;

  bool background() const { return background_; }
  // A map that its stage completes row by row, to the PNG file `name`: with `background`, the
  // feed that takes its rows' bytes as they are complete, encoded as they come; null otherwise.
  // The output of the stage then goes through written(out, feed).
  row_feed* stream(const std::string& name);
  // The step that writes out's files: the map, then its side files. Any thread may call it
  // (and stream()); streamed is the feed stream() gave for this map, or null.
  ordered_output::write_step written(map_output out, row_feed* streamed = nullptr);

 private:
  struct encoding;
  void keep(std::unique_ptr<encoding> e);

  int width_, height_;
  map_writer& writer_;
  bool background_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<encoding>> encodings_;
};

// --- tolvane's run ---
// The files of a match: the four maps, and the side files of the raw disparities of each
// disparity map (empty names: none).
struct match_file_names {
  std::string disp1, disp2, occ1, occ2;
  std::string pfm1, pfm2, kitti1, kitti2;
  bool subpixel = false;  // the raw disparities with their sub-pixel offsets
};

// tolvane's stages on a pair that has passed the checks: match_stereo_pair on pool, each
// stage's start and end lines printed on `lines` (null: a quiet run, without lines or meters)
// and, after each, the map it completed written
// through writer (a disparity map scaled over its range, an occlusion map as it is). With more
// than one worker, the lines and files go from a thread of their own while later stages
// compute. Returns 0 after a complete run, 1 after a write that reported its failure (nothing
// is printed or written after it); rethrows a failed write. seconds and search_seconds, when
// given, get match_stereo_pair's figures; after a complete run, `completed`, when set, is
// called with the final maps.
int match_into_files(int width, int height, const std::uint32_t* rgb1_arr,
                     const std::uint32_t* rgb2_arr, const match_settings& s,
                     const match_file_names& files, thread_pool& pool, map_writer& writer,
                     std::FILE* lines, std::vector<double>* seconds = nullptr,
                     double* search_seconds = nullptr,
                     const std::function<void(const match_maps&)>& completed = {});

#endif  // MAIN_MAP_FILES_H
