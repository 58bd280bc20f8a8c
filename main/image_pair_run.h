// The steps of a run given its images on the command line instead of a parameter file: the
// settings made from the options, the range estimated or taken from the calibration, and, after
// the run, the depth, the point cloud and the warning of a poor left-right check.
#ifndef MAIN_IMAGE_PAIR_RUN_H
#define MAIN_IMAGE_PAIR_RUN_H

#include <cstdint>
#include <string>

#include "main/command_line.h"
#include "main/parameters.h"
#include "pipeline/pipeline.h"
#include "util/page_memory.h"
#include "util/thread_pool.h"

// Both images of a pair as the stages hold them: colours packed one word a pixel.
struct stereo_pair {
  int width = 0, height = 0;
  page_array<std::uint32_t> rgb1, rgb2;
};
// Loads both images of p and checks their sizes; false after a reported failure. With more than
// one thread, image 2 is decoded while image 1 loads.
bool load_stereo_pair(const tolvane_parameters& p, int threads, stereo_pair* pair);
// Middlebury's time file: seconds on one line, "%.3f". Throws image_error when it cannot be
// written.
void write_seconds(const std::string& name, double seconds);

// Prints the lines a parameter file's entries are echoed with, as read_tolvane_parameters does.
void echo_tolvane_parameters(const tolvane_parameters& p);
// The same for quirel's six entries.
void echo_quirel_parameters(const quirel_parameters& p);

// The name of file `name` in folder `folder` ("" for the current one).
std::string file_in_folder(const std::string& folder, const std::string& name);
// Creates folder and its parents when missing; false after printing why it cannot.
bool make_output_folder(const std::string& folder);

// tolvane's parameters from the two-image options: the maps disp1, disp2, occ1 and occ2 in the
// output folder (created), the calibration read (pair->calib) and, without --range, its ndisp
// taken as the range. Echoes the entries unless the range is still to be estimated. False after
// printing a failure ("Error: ..." for a calibration missing or malformed).
bool tolvane_parameters_of_pair(image_pair_command* pair, tolvane_parameters* p);
// quirel's six entries from IMAGE MAP -o OUT and the options, OUT's folder created; echoes them.
// False after printing a failure.
bool quirel_parameters_of_pair(const image_pair_command& pair, quirel_parameters* p);
// Whether the range is to be estimated from the images: --range auto, or neither --range nor
// a calibration's ndisp.
bool estimates_range(const image_pair_command& pair);

// Estimates image 1's range into p, prints it ("disparity range for image 1 = MIN MAX
// (estimated)"), warns on standard error when it comes out negative, then echoes the entries.
// False after printing the estimate's refusal.
bool choose_disparity_range(int width, int height, const std::uint32_t* rgb1_arr,
                            const std::uint32_t* rgb2_arr, thread_pool& pool,
                            tolvane_parameters* p);

// Warns on standard error when fewer than half of image 1's pixels passed the left-right check
// (occ_arr 255), naming the likely causes.
void warn_of_low_consistency(const page_array<int>& occ_arr);

// Writes image 1's depth (--depth) and points (--ply) from the final map of a completed run.
// Throws image_error when a file cannot be written.
void write_depth_and_points(int width, int height, const std::uint32_t* rgb1_arr,
                            const match_maps& maps, const image_pair_command& pair);

// Warns on standard error when STEREO_THREADS is set but not a positive integer, naming it
// and the number of threads used.
void warn_about_thread_count(const char* program);

#endif  // MAIN_IMAGE_PAIR_RUN_H
