// The stereo matcher's computation as tolvane and the library both run it: its settings and the
// checks that refuse them, the checks of the images' sizes, and its stages in order. Array
// layouts are those of main/image_io.h; colours are packed R | G << 8 | B << 16 a pixel.
#ifndef PIPELINE_PIPELINE_H
#define PIPELINE_PIPELINE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "algorithms/fast.h"
#include "util/page_memory.h"
#include "util/progress.h"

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
  // The search's threads, one on each map, first write the maps: they bring their pages in.
  explicit match_maps(std::size_t n) : disp1(n, true, false), disp2(n, true, false), size(n) {}
  page_array<int> disp1, disp2, occ1, occ2;
  std::size_t size;
  double search_seconds = 0;  // from the start of the search of both maps to its end
};

enum class match_map { disparity1, disparity2, occlusion1, occlusion2 };

struct match_stage {
  const char* what;  // as tolvane announces it: "Getting the disparity map for image 1"
  // The stage's meter, hidden until shown; it lives as long as the match (null: none).
  progress_meter* progress;
  std::function<void()> compute;
  match_map result;  // the map the stage has completed
  // For a stage that completes its map row by row (the smoothings): where it tells of each row
  // as soon as it is complete, once the runner has set it before compute() (see row_hook). Null
  // for the other stages.
  row_hook* rows;
};

// Where a match's meters go: standard error when `terminal` and it is one, else report(what,
// fraction) when set (see progress_meter), else nowhere.
struct match_progress {
  bool terminal = false;
  std::function<void(const char* what, double fraction)> report;
};

// Hands the stages of a match to run(stages, abandon): it calls each stage's compute() in order
// (between them it may write maps, or stop early), from one thread, and returns a status, which
// this function returns. abandon() lets the work under way for later stages stop (any thread may
// call it); nothing more is then computed. The maps are complete once every stage has computed.
// The stages run their work on the pool, whose owner calls this; everything the stages use goes
// when this returns. The images and settings must have passed the checks above, and maps hold
// width x height values each.
int match_stereo_pair(
    int width, int height, const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr,
    const match_settings& s, thread_pool& pool, const match_progress& progress, match_maps* maps,
    const std::function<int(const std::vector<match_stage>&, const std::function<void()>&)>& run);

#endif  // PIPELINE_PIPELINE_H
