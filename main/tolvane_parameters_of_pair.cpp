// tolvane's sixteen entries made from the two-image options.
#include <cstdio>

#include "main/image_pair_run.h"

// Fills the parameters from the command, reading the calibration first because the disparity range
// may come from it, and creates the output folder before returning true.
bool tolvane_parameters_of_pair(image_pair_command* pair, tolvane_parameters* p) {
  if (!pair->calib_file.empty()) {
    const std::string fault = read_calibration(pair->calib_file.c_str(), &pair->calib);
    if (!fault.empty()) {
      std::printf("Error: %s\n", fault.c_str());
      return false;
    }
    pair->calibration_given = true;
    pair->principal_point_given = true;
  }
  // Copied before the range is set below, which it would otherwise overwrite.
  static_cast<match_settings&>(*p) = pair->match;
  // With neither a given nor an estimated range, the calibration decides: ndisp 64 gives 0 to 63.
  if (!estimates_range(*pair) && !pair->range_given) {
    p->min_d1 = 0;
    p->max_d1 = pair->calib.ndisp - 1;
  }
  p->filename1 = pair->image1;
  p->filename2 = pair->image2;
  const std::string& folder = pair->output;
  const std::string dot = "." + pair->extension;
  p->filename_disp1 = file_in_folder(folder, "disp1" + dot);
  p->filename_disp2 = file_in_folder(folder, "disp2" + dot);
  p->filename_occ1 = file_in_folder(folder, "occ1" + dot);
  p->filename_occ2 = file_in_folder(folder, "occ2" + dot);
  if (!make_output_folder(folder)) return false;
  // An estimated range is not known yet, so nothing is echoed here.
  if (!estimates_range(*pair)) echo_tolvane_parameters(*p);
  return true;
}
