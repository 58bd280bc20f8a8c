// Reading the programs' parameter files: whitespace-separated entries, each echoed on
// standard output right after it is read, then checked as a whole before any image is read.
#ifndef MAIN_PARAMETERS_H
#define MAIN_PARAMETERS_H

#include <cstdio>
#include <string>

struct tolvane_parameters {
  std::string filename1, filename2;
  int min_d1 = 0, max_d1 = 0;
  std::string filename_disp1, filename_disp2, filename_occ1, filename_occ2;
  int radius = 0;
  double alpha = 0, max_cost_color = 0, max_cost_gradient = 0;
  int disp_tol = 0;
  int radius_smooth = 0;
  double sigma_space = 0, sigma_color = 0;
};

struct quirel_parameters {
  std::string filename_image, filename_disp;
  int radius = 0;
  double sigma_space = 0, sigma_color = 0;
  std::string filename_disp_smooth;
};

// Largest radius whose window (2 radius + 1)^2 still fits an int.
constexpr int max_window_radius = 23169;
// Disparities are kept within +-max_abs_disparity, so that negating a range, its size and
// every column difference j - d stay inside int for any image the readers accept.
constexpr int max_abs_disparity = 1073741823;

// Reads and echoes the sixteen entries of the stereo matcher's parameter file from fp, then
// checks them. On a missing or malformed entry, or a refused value, prints one line naming it
// on standard output and returns false.
bool read_tolvane_parameters(std::FILE* fp, const char* file_name, tolvane_parameters* p);

// The same for the six entries of the smoother's parameter file.
bool read_quirel_parameters(std::FILE* fp, const char* file_name, quirel_parameters* p);

#endif  // MAIN_PARAMETERS_H
