// The stereo matcher's computation as tolvane and the library both run it: its settings and the
// checks that refuse them, the checks of the images' sizes, and the graph of its stages. Array
// layouts are those of main/image_io.h; colours are packed R | G << 8 | B << 16 a pixel.
#ifndef PIPELINE_PIPELINE_H
#define PIPELINE_PIPELINE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "algorithms/fast.h"
#include "pipeline/ordered_output.h"
#include "util/page_memory.h"
#include "util/progress.h"
#include "util/thread_pool.h"

// --- Settings and their checks ---
// The stereo matcher's numbers, in the order of its parameter file.
struct match_settings {
  int min_d1 = 0, max_d1 = 0;  // image 1's search range; image 2's is [-max_d1, -min_d1]
  int radius = 0;              // of the cost aggregation window
  double alpha = 0;            // weight of the gradient term (colour gets 1 - alpha)
  double max_cost_color = 0, max_cost_gradient = 0;  // truncations of the two cost terms
  int disp_tol = 0;                                  // largest accepted |d1 + d2|
  int radius_smooth = 0;                             // of the weighted-median window
  double sigma_space = 0, sigma_color = 0;
};

// Largest radius whose window (2 radius + 1)^2 still fits an int.
constexpr int max_window_radius = 23169;
// Disparities are kept within +-max_abs_disparity, so that negating a range, its size and
// every column difference j - d stay inside int for any image the readers accept.
constexpr int max_abs_disparity = 1073741823;

// Each check returns its refusal, the text the programs print after "Error in <parameter file>: ",
// or an empty string when it accepts.
// A radius must be 0 or more and its window (2 radius + 1)^2 must fit an int.
std::string radius_fault(const char* name, int radius);
// A sigma enters the weights only through its square, which must be non-zero and finite.
std::string sigma_fault(const char* name, double sigma);
// Alpha and the truncations must be finite.
std::string finite_fault(const char* name, double value);
// A range must not be empty and must lie within +-max_abs_disparity; min_name and max_name name
// its ends ("min disparity for image 1").
std::string disparity_range_fault(const char* min_name, const char* max_name, int min_d, int max_d);
// Every check of the stereo matcher's settings, in the order of its parameter file.
std::string match_settings_fault(const match_settings& s);
// Every check of the smoother's settings.
std::string smooth_settings_fault(int radius, double sigma_space, double sigma_color);

// The checks of images once read, each the text the programs print after "Error: ", or empty.
// Both images of a pair must have the same size and at least 2 columns; name1 and name2 name them.
std::string stereo_pair_size_fault(const std::string& name1, int width1, int height1,
                                   const std::string& name2, int width2, int height2);
// The smoother's reference image and disparity map must have the same size.
std::string smoothing_size_fault(const std::string& image_name, int image_width, int image_height,
                                 const std::string& map_name, int width, int height);

// --- The stages ---
// What a match computes, width x height each: the raw signed disparities of image 1 and image 2
// and their occlusion maps (255 consistent, 0 inconsistent).
// The occlusion maps take their memory at the check, once the search's scratch has gone.
struct match_maps {
  // The search's threads first write the maps: they bring their pages in.
  explicit match_maps(std::size_t n) : disp1(n, true, false), disp2(n, true, false), size(n) {}
  page_array<int> disp1, disp2, occ1, occ2;
  std::size_t size;
  // Asks the match for sub-pixel disparities: each search then leaves its winners (wta1, wta2)
  // and their offsets (offset1, offset2, see subpixel_offset) as its map completes, each filling
  // the map it filled (filled1, filled2), and each smoothing the fractional medians of the
  // pixels it replaced (median1, median2, see weighted_median_fractions; NaN elsewhere).
  void keep_subpixel() {
    wta1.reset(size);
    wta2.reset(size);
    filled1.reset(size);
    filled2.reset(size);
    offset1.reset(size);
    offset2.reset(size);
    median1.reset(size);
    median2.reset(size);
    std::fill(median1.data(), median1.data() + size, std::nan(""));
    std::fill(median2.data(), median2.data() + size, std::nan(""));
  }
  bool subpixel() const { return offset1.size() != 0; }
  // With keep_subpixel, pixel p of a map, as its stages so far leave it, as a fractional
  // disparity: a smoothed pixel's fractional median, else the winner plus its offset where the
  // map still holds the winner, else the whole value.
  double subpixel_value(int map, std::size_t p) const {
    const double m = (map == 1 ? median1 : median2)[p];
    if (!std::isnan(m)) return m;
    const int d = (map == 1 ? disp1 : disp2)[p];
    if (d != (map == 1 ? wta1 : wta2)[p]) return d;
    return d + (map == 1 ? offset1 : offset2)[p];
  }
  page_array<int> wta1, wta2, filled1, filled2;
  page_array<double> offset1, offset2, median1, median2;
  double search_seconds = 0;  // from the start of the search of both maps to its end
};

// The eight stages of a match, as tolvane announces them ("Getting the disparity map for
// image 1"): 0 and 1 search the maps of image 1 and image 2, 2 and 3 check them, 4 and 5 fill
// them and 6 and 7 smooth them.
constexpr int kMatchStages = 8;
extern const char* const kMatchStageNames[kMatchStages];
// The map that stage k completes.
enum class match_map { disparity1, disparity2, occlusion1, occlusion2 };
match_map map_of_stage(int stage);

// Where a match's meters go: standard error when `terminal` and it is one, else report(what,
// fraction) when set (see progress_meter), else nowhere.
struct match_progress {
  bool terminal = false;
  std::function<void(const char* what, double fraction)> report;
};

// What a match does with its stages: presents them in stage order (ordered_output::presenter)
// and takes each one's map as it completes.
class match_output : public ordered_output::presenter {
 public:
  // Stage k has completed its map (map_of_stage(k)); called on the thread that completed it,
  // before anything changes that map again. Returns what to write of it when its turn comes
  // (empty: nothing), which must not read the maps.
  virtual ordered_output::write_step completed(int stage, const match_maps& maps) = 0;
  // For a smoothing stage (6, 7), as it starts: where each row of its smoothed map goes as
  // soon as it is complete, on the thread that completed it (null: nowhere).
  virtual const row_hook* rows(int /*stage*/) { return nullptr; }
  // Whether the ordered output presents and writes on a thread of its own (it blocks for long)
  // or on the threads that complete the stages.
  virtual bool writes_in_background() const { return false; }
};

// Runs the stages of a match on pool. Per image: search -> check -> fill -> smooth; each check
// waits for both searches, each filling for both checks (filling image 1 rewrites the map that
// the check of image 2 reads); the searches of both maps run at once, and so do the smoothings.
// Each stage goes to `output` as it completes, and an ordered_output presents and writes them
// in stage order. A failed write, a failure or a stop requested through `stop` ends the work
// promptly: nothing more is computed. Returns 0 after every stage has been written, 1 after a
// failed write reported on standard output; rethrows any other failure. seconds, when given,
// gets each stage's computing time (negative for a stage never computed). The images and
// settings must have passed the checks above, and maps hold width x height values each.
int match_stereo_pair(int width, int height, const std::uint32_t* rgb1_arr,
                      const std::uint32_t* rgb2_arr, const match_settings& s, thread_pool& pool,
                      const match_progress& progress, match_maps* maps, match_output& output,
                      std::stop_source stop = {}, std::vector<double>* seconds = nullptr);

#endif  // PIPELINE_PIPELINE_H
