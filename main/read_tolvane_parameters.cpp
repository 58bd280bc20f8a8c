// Reads, echoes and checks the sixteen entries of the stereo matcher's parameter file.
#include <cstdio>

#include "main/parameter_reader.h"
#include "main/parameters.h"
#include "pipeline/pipeline.h"

// Fills the parameters from sixteen entries in fixed order, echoing each before the next is read,
// so the last echoed line shows how far a failed read got. On false the structure may be partly
// filled, and the caller stops before using it.
bool read_tolvane_parameters(std::FILE* fp, const char* file_name, tolvane_parameters* p) {
  parameter_reader in(fp, file_name);
  if (!in.read_word(1, "image 1", &p->filename1)) return false;
  std::printf("image 1 = %s\n", p->filename1.c_str());
  if (!in.read_word(2, "image 2", &p->filename2)) return false;
  std::printf("image 2 = %s\n", p->filename2.c_str());
  if (!in.read_int(3, "min disparity for image 1", &p->min_d1)) return false;
  std::printf("min disparity for image 1 = %d\n", p->min_d1);
  // Only image 1's range is stored; run() in tolvane.cpp negates and swaps it for image 2, so 0
  // and 32 become -32 and 0.
  if (!in.read_int(4, "max disparity for image 1", &p->max_d1)) return false;
  std::printf("max disparity for image 1 = %d\n", p->max_d1);
  if (!in.read_word(5, "disparity map for image 1", &p->filename_disp1)) return false;
  std::printf("disparity map for image 1 = %s\n", p->filename_disp1.c_str());
  if (!in.read_word(6, "disparity map for image 2", &p->filename_disp2)) return false;
  std::printf("disparity map for image 2 = %s\n", p->filename_disp2.c_str());
  if (!in.read_word(7, "occluded pixel map for image 1", &p->filename_occ1)) return false;
  std::printf("occluded pixel map for image 1 = %s\n", p->filename_occ1.c_str());
  if (!in.read_word(8, "occluded pixel map for image 2", &p->filename_occ2)) return false;
  std::printf("occluded pixel map for image 2 = %s\n", p->filename_occ2.c_str());
  if (!in.read_int(9, "radius", &p->radius)) return false;
  std::printf("radius = %d\n", p->radius);
  if (!in.read_double(10, "alpha", &p->alpha)) return false;
  std::printf("alpha = %g\n", p->alpha);
  if (!in.read_double(11, "truncation (color)", &p->max_cost_color)) return false;
  std::printf("truncation (color) = %g\n", p->max_cost_color);
  if (!in.read_double(12, "truncation (gradient)", &p->max_cost_gradient)) return false;
  std::printf("truncation (gradient) = %g\n", p->max_cost_gradient);
  // Matching disparities have opposite signs, so their sum measures the disagreement: 12 and -11
  // give 1, which a tolerance of 0 rejects and 1 accepts.
  if (!in.read_int(13, "disparity tolerance", &p->disp_tol)) return false;
  std::printf("disparity tolerance = %d\n", p->disp_tol);
  if (!in.read_int(14, "radius to smooth occlusions", &p->radius_smooth)) return false;
  std::printf("radius to smooth occlusions = %d\n", p->radius_smooth);
  if (!in.read_double(15, "sigma_space", &p->sigma_space)) return false;
  std::printf("sigma_space = %g\n", p->sigma_space);
  if (!in.read_double(16, "sigma_color", &p->sigma_color)) return false;
  std::printf("sigma_color = %g\n", p->sigma_color);
  // The whole structure is checked at once, after the last entry, so every value has been echoed
  // before a fault in the settings ends the run.
  return in.accepts(match_settings_fault(*p));
}
