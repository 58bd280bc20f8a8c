// The command line shared by the programs: an optional parameter file, --help, --version,
// --verbose and, for the stereo matcher, the options of its raw maps (--pfm, --kitti,
// --middlebury NAME, --subpixel). Run without arguments, a program reads its parameter file of
// fixed name from the current directory. Given two images instead (tolvane LEFT RIGHT, quirel
// IMAGE MAP -o OUT), a program takes its numbers from named options with defaults.
#ifndef MAIN_COMMAND_LINE_H
#define MAIN_COMMAND_LINE_H

#include <string>

#include "depth/depth.h"
#include "main/parameters.h"

struct program_description {
  const char* name;            // "tolvane"
  const char* parameter_file;  // the default parameter file, "tolvane_input.txt"
  bool has_map_options;        // accepts --pfm, --kitti, --middlebury and --subpixel
  const char* help;            // everything --help prints after the usage lines
};

// The settings of a run of tolvane without a parameter file; the defaults are the recommended
// settings (stereo::match_params has the same).
inline match_settings default_match_settings() {
  match_settings s;
  s.radius = 6;
  s.alpha = 0.99;
  s.max_cost_color = 7;
  s.max_cost_gradient = 2;
  s.disp_tol = 0;
  s.radius_smooth = 12;
  s.sigma_space = 12;
  s.sigma_color = 25;
  return s;
}

// The two-image form: the images, where the maps go and the numbers of the parameter file.
struct image_pair_command {
  bool given = false;  // two images on the command line
  std::string image1, image2;
  std::string output;             // tolvane: the maps' folder ("": the current one); quirel: OUT
  std::string extension = "png";  // of tolvane's maps: tiff, png or jpg
  bool range_given = false;       // --range MIN MAX
  bool range_auto = false;        // --range auto: estimated even with a calibration's ndisp
  match_settings match = default_match_settings();
  // quirel's weighted median, the defaults of stereo::smooth_params.
  int smooth_radius = 4;
  double smooth_sigma_space = 4, smooth_sigma_color = 12;
  // Calibration: --calib FILE, or --focal and --baseline (calibration_given).
  std::string calib_file;
  bool calibration_given = false;
  bool principal_point_given = false;  // else the image's centre
  calibration calib;
  std::string depth_file, ply_file;
  bool ply_consistent = false;
};

struct command_line {
  std::string parameter_file;
  bool pfm = false;        // raw maps as float32 PFM files beside the disparity maps
  bool kitti = false;      // raw maps as 16-bit PNG files of disparity x 256
  bool subpixel = false;   // raw maps with fractional disparities
  std::string middlebury;  // not empty: the PFM files named disp0<NAME>.pfm, disp1<NAME>.pfm
  bool verbose = false;    // stage times, search speed and peak memory on standard error
  // --dataset DIR: every scene of a Middlebury or KITTI folder, its results named with
  // --name NAME (Middlebury) and matched with the settings in `pair`.
  std::string dataset, dataset_name;
  image_pair_command pair;
};

// Reads argv into *out. Returns -1 when the program is to run; otherwise the exit status to end
// with, after printing the help (0), the version (0), or a one-line error and the usage on
// standard error (2). An option's value is checked as the parameter file's entry is, with the
// same message after the option's name.
int parse_command_line(int argc, char** argv, const program_description& program,
                       command_line* out);

#endif  // MAIN_COMMAND_LINE_H
