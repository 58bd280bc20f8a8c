// Scoring a disparity map against ground truth.
//
// Maps are float arrays of width x height laid out like the gray image arrays of
// main/image_io.h (pixel (i, j) at i * width + j, row 0 at the top). A value that is not finite
// (infinity or NaN) marks an unknown pixel: no disparity in an estimate, no truth in ground
// truth. The readers return malloc'ed arrays that the caller frees; they throw image_error
// (util/image_error.h), naming the file, when a file cannot be read.
#ifndef EVALUATION_EVALUATION_H
#define EVALUATION_EVALUATION_H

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

// A pixel is scored when its truth is known and, with a mask, its mask value is nonzero.
// Percentages are of the scored pixels; the errors are over the scored pixels that have an
// estimate. A figure without pixels to average over is NaN.
struct disparity_scores {
  long long scored_pixels;
  double bad_percent[kBadThresholdCount];  // |estimate - truth| > threshold, or no estimate
  double mean_abs_error;
  double rms_error;
  double without_estimate_percent;
};

// Scores est_arr against gt_arr; mask_arr may be null (every pixel with a truth is scored).
// Errors are summed in double in row-major order.
void score_disparity_arr(int width, int height, const float* est_arr, const float* gt_arr,
                         const int* mask_arr, disparity_scores* pscores);
// RGB image array of the errors: green where a scored pixel is within threshold of its truth,
// red where it is farther or has no estimate, black where the pixel is not scored.
void draw_error_image(int width, int height, const float* est_arr, const float* gt_arr,
                      const int* mask_arr, double threshold, int* rgb_arr);

#endif  // EVALUATION_EVALUATION_H
