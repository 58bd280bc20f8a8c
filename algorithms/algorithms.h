// Disparity estimation, occlusion handling and the colour-guided weighted median.
// Every function takes width and height first and its output array last; loops run rows
// outer, columns inner. Array layouts are those of main/image_io.h.
#ifndef ALGORITHMS_ALGORITHMS_H
#define ALGORITHMS_ALGORITHMS_H

// Internal consistency failure: prints "FATAL ERROR in <name>" on standard error and aborts.
[[noreturn]] void error_handler(const char* name);

// --- Matching cost ---
// Gray image array from an RGB image array (weighted sum, +0.5, truncate, clamp to 0..255).
void rgb_to_grayscale(int width, int height, int* rgb_arr, int* gray_arr);
// Horizontal gradient of a gray image array (one-step differences at the border columns).
void gradient_x(int width, int height, int* gray_arr, double* grad_arr);
// Truncated mean absolute RGB difference of pixel (i, j) and pixel (i, j - d) of the second image.
double compute_cost_color(int width, int height, int* I1_arr, int* I2_arr, int d,
                          double max_cost_color, int i, int j);
// Truncated absolute gradient difference of pixel (i, j) and pixel (i, j - d).
double compute_cost_gradient(int width, int height, double* grad1_arr, double* grad2_arr, int d,
                             double max_cost_gradient, int i, int j);
// The cost slice of disparity d; pixels whose partner column is outside get the border cost.
void compute_cost(int width, int height, int* I1_arr, int* I2_arr, double* grad1_arr,
                  double* grad2_arr, int d, double max_cost_color, double max_cost_gradient,
                  double alpha, double* cost_arr);

// --- Aggregation ---
// Mean over the (2 radius + 1)^2 window clamped to the image, through a summed-area table.
void box_filter(int width, int height, double* in_arr, int radius, double* out_arr);
// box_filter, then division by (2 radius + 1)^2.
void filter_cost(int width, int height, double* cost_arr, int radius, double* filtered_cost_arr);

// --- Winner-takes-all search ---
// Disparity map of I1 against I2 over [min_d, max_d]; ties go to the larger disparity.
void compute_disparity_map(int width, int height, int* I1_arr, int* I2_arr, int min_d, int max_d,
                           int radius, double alpha, double max_cost_color,
                           double max_cost_gradient, int* disp_arr);
// The vertex of the parabola through the aggregated costs of disparities d - 1, d and d + 1,
// as an offset from d clamped to [-0.5, 0.5]; 0 when a neighbour is NaN (outside the range) or
// the triple is flat or concave.
double subpixel_offset(double cost_below, double cost, double cost_above);
// out = int((in - minimum) / (maximum - minimum) * 255.0) for count values.
void normalize_image(int* in_arr, int* out_arr, int count, int minimum, int maximum);

// --- Occlusion handling ---
// 255 where |d + d'| <= disp_tol for the partner pixel of the other map, 0 elsewhere.
void detect_occlusion(int width, int height, int* disp_arr, int* disp_other_arr, int min_d,
                      int max_d, int disp_tol, int* occ_arr);
// Fills inconsistent pixels from the nearest consistent pixels of their row (smaller wins).
void fill_occlusion_left_right(int width, int height, int* disp_arr, int* occ_arr, int min_d,
                               int max_d);
// Fills inconsistent pixels from the nearest consistent pixels of their row (larger wins).
void fill_occlusion_right_left(int width, int height, int* disp_arr, int* occ_arr, int min_d,
                               int max_d);

// --- Weighted median ---
// Median over the square window clamped to the image (upper middle for an even count).
void median(int width, int height, int* in_arr, int radius, int* out_arr);
// Sum of the squared R, G, B differences of two pixels.
int color_distance_squared(int width, int height, int* image_arr, int i1, int j1, int i2, int j2);
// The bilateral weight histogram of the window around (i, j), one bin per disparity.
// The weight of a window pixel at squared colour distance dc and squared distance ds from the
// centre: exp(-(dc / sigma_color^2 + ds / sigma_space^2)), in this order of operations. Every
// weighted median, plain or fast, takes its exact weights from here.
double bilateral_weight(int dc, int ds, double sigma_space, double sigma_color);
void weighted_histo(int width, int height, int* image_arr, int* disp_arr, int min_d, int max_d,
                    int radius, double sigma_space, double sigma_color, int i, int j,
                    double* histo_arr);
// Index of the first bin where the running sum reaches half the total.
int median_histo(int min_d, int max_d, double* histo_arr);
// One pass: pixels with occ 255 are copied, the others get their weighted median.
void weighted_median(int width, int height, int* image_arr, int* disp_arr, int* occ_arr, int min_d,
                     int max_d, int radius, double sigma_space, double sigma_color, int* out_arr);
// One pass treating every pixel.
void weighted_median(int width, int height, int* image_arr, int* disp_arr, int min_d, int max_d,
                     int radius, double sigma_space, double sigma_color, int* out_arr);
// Smooths the inconsistent pixels of disp_arr, guided by the 3x3 median of image_arr.
void smooth_occlusion_weighted_median(int width, int height, int* image_arr, int* disp_arr,
                                      int* occ_arr, int min_d, int max_d, int radius,
                                      double sigma_space, double sigma_color);
// Smooths every pixel of disp_arr, guided by the 3x3 median of image_arr.
void smooth_disparity_weighted_median(int width, int height, int* image_arr, int* disp_arr,
                                      int min_d, int max_d, int radius, double sigma_space,
                                      double sigma_color);
// Shared by the two smoothing functions: builds the guide image, runs one weighted_median pass
// treating the pixels whose occ value is not 255 (every pixel when occ_arr is null) and copies
// the result into disp_arr.
void smooth_weighted_median(int width, int height, int* image_arr, int* disp_arr, int* occ_arr,
                            int min_d, int max_d, int radius, double sigma_space,
                            double sigma_color);

#endif  // ALGORITHMS_ALGORITHMS_H
