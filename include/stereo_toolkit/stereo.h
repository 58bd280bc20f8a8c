// The stereo toolkit as a library: the stereo matcher of tolvane and the disparity smoother of
// quirel as calls on images in memory, with the results the programs write.
//
//   stereo::match_params params;
//   params.min_disparity = 0;
//   params.max_disparity = 32;
//   stereo::match_result r = stereo::match(stereo::load_rgb("left.png"),
//                                          stereo::load_rgb("right.png"), params);
//
// Images and maps hold their pixels row by row, top row first, with no gaps: pixel (row i,
// column j) is element i * width + j of a map, and elements 3 (i * width + j), + 1 and + 2 (red,
// green, blue) of an RGB image. A call keeps no state between calls; several may run at once on
// different threads.
#ifndef STEREO_TOOLKIT_STEREO_H
#define STEREO_TOOLKIT_STEREO_H

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#define STEREO_TOOLKIT_API __attribute__((visibility("default")))

namespace stereo {

// A refused parameter, image or map. For a fault the programs also refuse, what() is the text
// they print after "Error in <parameter file>: " or "Error: " ("radius must be 0 or more (got
// -1)"); the images are named "left" and "right" (match), "reference" and "disparity" (smooth).
class STEREO_TOOLKIT_API error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~error() override;
};

// An image file that cannot be read: what() is what the programs print for it, naming the file:
// the image library's messages, if any, each on a line of its own, then the reader's.
class STEREO_TOOLKIT_API file_error : public error {
 public:
  using error::error;
  ~file_error() override;
};

// 8 bits a sample, red, green and blue interleaved: 3 x width x height values.
struct rgb_image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> data;
};

// Signed disparities, one a pixel: width x height values.
struct disparity_map {
  int width = 0, height = 0;
  std::vector<int> data;
};

// 8-bit levels, one a pixel: width x height values.
struct gray_image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> data;
};

// Takes the stage under way, named as tolvane announces it ("Getting the disparity map for image
// 1") or "Smoothing the disparities", and the share of it done, 0 to 1: first when the stage
// starts, then rising, last 1 when it ends. Calls come one at a time, on the calling thread or the
// library's own. An exception it throws stops the computation and leaves the call that ran it.
using progress_function = std::function<void(const char* stage, double fraction)>;

// Float values, one a pixel: width x height values (disparities with sub-pixel parts, depths).
// Infinity or NaN marks a pixel without a value.
struct float_map {
  int width = 0, height = 0;
  std::vector<float> data;
};

// The stereo matcher's parameters; the defaults are tolvane's recommended settings (those of
// tolvane LEFT RIGHT). The search range has none and must be given.
struct match_params {
  std::optional<int> min_disparity;  // the left image's range; the right's is [-max, -min]
  std::optional<int> max_disparity;
  int radius = 6;                  // of the cost aggregation window
  double alpha = 0.99;             // weight of the gradient term (colour gets 1 - alpha)
  double truncation_color = 7;     // of the colour term of the matching cost
  double truncation_gradient = 2;  // of the gradient term
  int disparity_tolerance = 0;     // largest accepted |d_left + d_right|
  int radius_smooth = 12;          // of the weighted median that smooths inconsistent pixels
  double sigma_space = 12;
  double sigma_color = 25;
  int threads = 0;  // 0: the programs' budget (STEREO_THREADS, else every hardware thread)
  progress_function progress;  // none when empty
  // Also the final maps with fractional disparities (match_result::left_subpixel), as
  // tolvane --subpixel --pfm writes them.
  bool subpixel = false;
};

// What tolvane leaves after a complete run: the raw signed disparities of its final (smoothed)
// maps, as tolvane --pfm writes them, and the occlusion maps (255 consistent, 0 inconsistent).
// With match_params::subpixel, left_subpixel and right_subpixel hold the same maps with
// fractional disparities: where a pixel kept the winner of its search, the vertex of the
// parabola through the aggregated costs beside it (within +-0.5); elsewhere the whole value.
// Without, they are empty (0 x 0).
struct match_result {
  disparity_map left_disparity, right_disparity;
  gray_image left_occlusion, right_occlusion;
  float_map left_subpixel = {}, right_subpixel = {};
};

// The disparity smoother's parameters; the defaults are those of the bundled example. quirel
// smooths maps over 0 .. 255; other ranges serve maps such as match's.
struct smooth_params {
  int radius = 4;  // of the weighted-median window
  double sigma_space = 4;
  double sigma_color = 12;
  int min_disparity = 0;  // every value of the map must lie in [min_disparity, max_disparity]
  int max_disparity = 255;
  int threads = 0;
  progress_function progress;
};

// Matches a rectified pair of the same size, at least 2 columns wide, as tolvane does.
STEREO_TOOLKIT_API match_result match(const rgb_image& left, const rgb_image& right,
                                      const match_params& params);

// Replaces every disparity by its weighted median over the window, guided by the colours of the
// reference image (of the map's size), as quirel does.
STEREO_TOOLKIT_API disparity_map smooth(const rgb_image& reference, const disparity_map& disparity,
                                        const smooth_params& params = {});

// The 8-bit levels the programs write for a map over [min_disparity, max_disparity], where every
// value must lie: int((d - min) / (max - min) x 255), 0 for a range of one disparity. For
// match's right map the range is [-max_disparity, -min_disparity].
STEREO_TOOLKIT_API gray_image normalize(const disparity_map& map, int min_disparity,
                                        int max_disparity);

// --- Calibration, depth and points ---

// The values of a camera pair's calibration that depth and points need, as Middlebury's calib.txt
// gives them: cam0=[f 0 cx; 0 f cy; 0 0 1], baseline=B, doffs=D (the difference of the cameras'
// principal points along x); ndisp, width and height are 0 where not given.
struct calibration {
  double focal = 0;  // f, in pixels
  double cx = 0, cy = 0;
  double baseline = 0;
  double doffs = 0;
  int ndisp = 0;  // the disparities 0 .. ndisp - 1 cover the scene
  int width = 0, height = 0;
};

// Coloured points: point k is xyz[3k .. 3k + 2] (x, y, z) with colour rgb[3k .. 3k + 2].
struct point_cloud {
  std::vector<float> xyz;
  std::vector<std::uint8_t> rgb;
};

// Reads a Middlebury calib.txt: cam0, baseline and doffs must be there, other names are
// ignored. Throws file_error when the file cannot be read, error naming the missing or malformed
// field otherwise ("calib.txt: no baseline").
STEREO_TOOLKIT_API calibration read_calibration(const std::string& path);

// The depth of each pixel of the left image, in the baseline's units: Z = (B * f) / (d + doffs),
// computed in double and rounded to float, +inf where d + doffs <= 0 or d is not finite. Throws
// error for a calibration whose focal length or baseline is not finite and above 0, or whose
// doffs or principal point is not finite.
STEREO_TOOLKIT_API float_map depth(const float_map& disparity, const calibration& calib);
STEREO_TOOLKIT_API float_map depth(const disparity_map& disparity, const calibration& calib);

// The points of the left image (of the map's size): one for each pixel of finite depth, row 0
// first, each row left to right, at X = ((x - cx) * Z) / f, Y = ((y - cy) * Z) / f, Z as depth()
// gives it, coloured by that pixel of the image. With an occlusion map (match's, 255 consistent),
// only the consistent pixels.
STEREO_TOOLKIT_API point_cloud points(const float_map& disparity, const rgb_image& image,
                                      const calibration& calib);
STEREO_TOOLKIT_API point_cloud points(const float_map& disparity, const rgb_image& image,
                                      const calibration& calib, const gray_image& occlusion);
// The same of a map of whole disparities (match's).
STEREO_TOOLKIT_API point_cloud points(const disparity_map& disparity, const rgb_image& image,
                                      const calibration& calib);
STEREO_TOOLKIT_API point_cloud points(const disparity_map& disparity, const rgb_image& image,
                                      const calibration& calib, const gray_image& occlusion);

// Writes the points as a binary little-endian PLY file (vertex properties float x, y, z and
// uchar red, green, blue); throws file_error when it cannot.
STEREO_TOOLKIT_API void write_ply(const std::string& path, const point_cloud& cloud);

// --- Disparity range ---
// A search range of the left image's disparities.
struct disparity_range {
  int min_disparity = 0, max_disparity = 0;
};

// Estimates the left image's disparity range of a rectified pair from the images alone, for
// match_params: a search of reduced copies of the pair, coarse to fine, whose consistent
// disparities' robust extremes, scaled back and widened by a margin, give the range. Negative
// ranges (a swapped pair) are found too. Throws error for a pair that match refuses for its size,
// and for a pair without texture to match ("the images have no texture to estimate a disparity
// range from; give the range"). threads as in match_params.
STEREO_TOOLKIT_API disparity_range estimate_disparity_range(const rgb_image& left,
                                                            const rgb_image& right,
                                                            int threads = 0);

// Reads a TIFF, PNG or JPEG image, chosen by the extension as the programs choose it; throws
// file_error when it cannot. Prints nothing: the warnings of a file that is read are dropped.
STEREO_TOOLKIT_API rgb_image load_rgb(const std::string& path);

// The toolkit's version, "1.0.0".
STEREO_TOOLKIT_API const char* version();

}  // namespace stereo

#endif  // STEREO_TOOLKIT_STEREO_H
