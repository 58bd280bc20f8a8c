// Scoring a disparity map against ground truth.
//
// Maps are float arrays of width x height laid out like the gray image arrays of
// main/image_io.h (pixel (i, j) at i * width + j, row 0 at the top). A value that is not finite
// (infinity or NaN) marks an unknown pixel: no disparity in an estimate, no truth in ground
// truth. The readers return malloc'ed arrays that the caller frees; they throw image_error
// (util/image_error.h), naming the file, when a file cannot be read.
#ifndef EVALUATION_EVALUATION_H
#define EVALUATION_EVALUATION_H

#include <string>
#include <vector>

#include "png/png_io.h"

// --- Reading maps ---
// A disparity map chosen by the extension: pfm or PFM (pfm/pfm.h; scale unused), png or PNG
// (read_disparity_png_into_float_arr, png/png_io.h). Other extensions throw image_error.
void read_disparity_map_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr);
// The same read, also giving the bits per sample of the file in *pbits: 8 or 16 for PNG, 32 for
// PFM.
void read_disparity_map_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr, int* pbits);

// --- The matcher's 8-bit maps ---
// The disparity that each 8-bit level 0..255 stands for in a map that normalize_image scaled
// over [min_disparity, max_disparity] (table_arr holds 256 floats). Over at most 256
// disparities every level that occurs belongs to exactly one disparity; over wider ranges a
// level stands for the mean of the disparities that give it. Levels that no disparity of the
// range gives get infinity. Needs min_disparity <= max_disparity and a difference that fits
// int (error_handler otherwise).
void matcher_level_disparities(int min_disparity, int max_disparity, float* table_arr);
// Reads one of the matcher's 8-bit maps (any image that load_image reads) and turns its levels
// into disparities with matcher_level_disparities.
void read_matcher_map_into_float_arr(const char* filename, int min_disparity, int max_disparity,
                                     int* pw, int* ph, float** pdisp_arr);

// --- Scores ---
// The error bounds of the bad-pixel rates, in disparity units.
inline constexpr int kBadThresholdCount = 4;
inline constexpr double kBadThresholds[kBadThresholdCount] = {0.5, 1.0, 2.0, 4.0};
// KITTI's D1: a pixel is bad when its error is above both 3 and 5 % of |truth|.
inline constexpr double kD1AbsoluteBound = 3.0;
inline constexpr double kD1RelativeBound = 0.05;
// The error percentiles A50, A90, A95 and A99.
inline constexpr int kPercentileCount = 4;
inline constexpr int kPercentiles[kPercentileCount] = {50, 90, 95, 99};

// Mask values, as in Middlebury's mask0nocc.png (255 non-occluded, 128 occluded, 0 unknown):
// 0 is never scored, 1..191 (nearer 128 than 255, or a stray low value) is occluded and
// 192..255 is non-occluded. A pixel is scored in a region when its mask value is at least the
// region's lowest value, so "all" holds every nonzero pixel and "nonocc" the non-occluded ones.
inline constexpr int kMaskAll = 1;
inline constexpr int kMaskNonOccluded = 192;

// A pixel is scored when its truth is known and, with a mask, its mask value is at least the
// region's lowest value. Percentages are of the scored pixels; the errors are over the scored
// pixels that have an estimate. A figure without pixels to average over is NaN.
struct disparity_scores {
  long long scored_pixels;
  double bad_percent[kBadThresholdCount];  // |estimate - truth| > threshold, or no estimate
  double mean_abs_error;
  double rms_error;
  double without_estimate_percent;
  double d1_percent;  // error > 3 and error > 0.05 * |truth|, or no estimate
  // Nearest rank: the error at rank ceil(p * n / 100) (from 1) of the n errors sorted upwards.
  double abs_error_percentile[kPercentileCount];
};

// What the figures are made of; tallies of several maps add up to the figures of all of them.
struct disparity_error_tally {
  long long scored = 0, missing = 0, d1_bad = 0;
  long long bad[kBadThresholdCount] = {};
  double sum_abs = 0.0, sum_squared = 0.0;
  std::vector<double> errors;  // |estimate - truth| of the scored pixels with an estimate
};

// Adds the pixels of est_arr against gt_arr to *ptally: every pixel with a known truth whose
// mask value is at least min_mask_value (mask_arr may be null: no mask). The sums continue in
// double in row-major order; the errors are appended in that order.
void tally_disparity_errors(int width, int height, const float* est_arr, const float* gt_arr,
                            const int* mask_arr, int min_mask_value, disparity_error_tally* ptally);
// Adds the counts, the sums (one addition each) and the errors of *ptally to *ptotal.
void add_disparity_error_tally(const disparity_error_tally* ptally, disparity_error_tally* ptotal);
// The figures of a tally. Finding the percentiles reorders ptally->errors.
void disparity_scores_of_tally(disparity_error_tally* ptally, disparity_scores* pscores);
// Scores est_arr against gt_arr over the pixels that tally_disparity_errors takes.
void score_disparity_arr(int width, int height, const float* est_arr, const float* gt_arr,
                         const int* mask_arr, int min_mask_value, disparity_scores* pscores);
// RGB image array of the errors: green where a scored pixel is within threshold of its truth,
// red where it is farther or has no estimate, black where the pixel is not scored (with a mask,
// scored means a nonzero mask value: the "all" region).
void draw_error_image(int width, int height, const float* est_arr, const float* gt_arr,
                      const int* mask_arr, double threshold, int* rgb_arr);

// --- Pictures ---
// The colour scale of disparity pictures: 256 RGB entries (768 ints), from a dark blue (far,
// entry 0) through cyan, green and yellow to a dark red (near, entry 255), interpolated linearly
// between fixed anchor colours. No entry is black.
void disparity_color_table(int* table_arr);
// RGB image array of a disparity map in the colours of disparity_color_table, by magnitude
// |d|: entry round(255 * (|d| - min_magnitude) / (max_magnitude - min_magnitude)), entry 0 at
// or below min_magnitude, 255 at or above max_magnitude (min_magnitude wins when they are
// equal). Unknown pixels are black.
void draw_disparity_image(int width, int height, const float* disp_arr, double min_magnitude,
                          double max_magnitude, int* rgb_arr);

// --- Datasets ---
enum class dataset_layout { middlebury, kitti };
// One pair of a dataset: the files that score it. Paths are DIR joined with the names below.
struct dataset_pair {
  std::string name;       // Middlebury: the scene's folder; KITTI: the file name without .png
  std::string estimate;   // DIR/NAME/disp0<result>.pfm, or DIR/disp_0/NAME.png
  std::string truth;      // DIR/NAME/disp0GT.pfm, or DIR/disp_noc_0/NAME.png (non-occluded)
  std::string truth_all;  // KITTI: DIR/disp_occ_0/NAME.png; Middlebury: empty
  std::string mask;       // Middlebury: DIR/NAME/mask0nocc.png; KITTI: empty
};
// Finds the layout of the folder dir and its pairs, sorted by name (byte order). Middlebury:
// every folder DIR/NAME that holds disp0GT.pfm, with the estimate disp0<result>.pfm; KITTI:
// DIR/disp_noc_0 exists, and each of its .png files is a pair. Only the truths are looked for:
// the other files of a pair may be missing. Throws image_error for a folder of neither layout,
// of both, or without pairs, and when a folder cannot be listed.
dataset_layout find_dataset_pairs(const char* dir, const char* result,
                                  std::vector<dataset_pair>* ppairs);

#endif  // EVALUATION_EVALUATION_H
