// Reading the programs' parameter files: whitespace-separated entries, each echoed on
// standard output right after it is read, then checked as a whole before any image is read.
#ifndef MAIN_PARAMETERS_H
#define MAIN_PARAMETERS_H

#include <cstdio>
#include <string>

#include "pipeline/pipeline.h"

// The stereo matcher's file names and, from match_settings, its numbers.
struct tolvane_parameters : match_settings {
  std::string filename1, filename2;
  std::string filename_disp1, filename_disp2, filename_occ1, filename_occ2;
};

struct quirel_parameters {
  std::string filename_image, filename_disp;
  int radius = 0;
  double sigma_space = 0, sigma_color = 0;
  std::string filename_disp_smooth;
};

// Reads and echoes the sixteen entries of the stereo matcher's parameter file from fp, then
// checks them. On a missing or malformed entry, or a refused value, prints one line naming it
// on standard output and returns false. The checks are those of match_settings_fault.
bool read_tolvane_parameters(std::FILE* fp, const char* file_name, tolvane_parameters* p);

// The same for the six entries of the smoother's parameter file.
bool read_quirel_parameters(std::FILE* fp, const char* file_name, quirel_parameters* p);

#endif  // MAIN_PARAMETERS_H
