// The command line shared by the programs: an optional parameter file, --help, --version,
// --verbose and, for the stereo matcher, the options of its raw maps (--pfm, --kitti,
// --middlebury NAME, --subpixel). Run without arguments, a program reads its parameter file of
// fixed name from the current directory.
#ifndef MAIN_COMMAND_LINE_H
#define MAIN_COMMAND_LINE_H

#include <string>

struct program_description {
  const char* name;            // "tolvane"
  const char* parameter_file;  // the default parameter file, "tolvane_input.txt"
  bool has_map_options;        // accepts --pfm, --kitti, --middlebury and --subpixel
  const char* help;            // everything --help prints after the usage lines
};

struct command_line {
  std::string parameter_file;
  bool pfm = false;        // raw maps as float32 PFM files beside the disparity maps
  bool kitti = false;      // raw maps as 16-bit PNG files of disparity x 256
  bool subpixel = false;   // raw maps with fractional disparities
  std::string middlebury;  // not empty: the PFM files named disp0<NAME>.pfm, disp1<NAME>.pfm
  bool verbose = false;    // stage times, search speed and peak memory on standard error
};

// Reads argv into *out. Returns -1 when the program is to run; otherwise the exit status to end
// with, after printing the help (0), the version (0), or a one-line error and the usage on
// standard error (2).
int parse_command_line(int argc, char** argv, const program_description& program,
                       command_line* out);

#endif  // MAIN_COMMAND_LINE_H
