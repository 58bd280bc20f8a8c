// Reads, echoes and checks the six entries of the smoother's parameter file.
#include <cstdio>

#include "main/parameter_reader.h"
#include "main/parameters.h"
#include "pipeline/pipeline.h"

// Takes the six entries strictly in file order and echoes each one as soon as it is read, so a run
// stopped by a bad entry has already shown those before it. The caller opens and closes the file,
// and ends with status 1 on false.
bool read_quirel_parameters(std::FILE* fp, const char* file_name, quirel_parameters* p) {
  parameter_reader in(fp, file_name);
  if (!in.read_word(1, "reference image", &p->filename_image)) return false;
  std::printf("reference image = %s\n", p->filename_image.c_str());
  if (!in.read_word(2, "disparity map", &p->filename_disp)) return false;
  std::printf("disparity map = %s\n", p->filename_disp.c_str());
  if (!in.read_int(3, "radius", &p->radius)) return false;
  std::printf("radius = %d\n", p->radius);
  if (!in.read_double(4, "sigma_space", &p->sigma_space)) return false;
  std::printf("sigma_space = %g\n", p->sigma_space);
  if (!in.read_double(5, "sigma_color", &p->sigma_color)) return false;
  std::printf("sigma_color = %g\n", p->sigma_color);
  if (!in.read_word(6, "smoothed disparity map", &p->filename_disp_smooth)) return false;
  std::printf("smoothed disparity map = %s\n", p->filename_disp_smooth.c_str());
  // Radius and sigmas are checked only here, after all six entries have been echoed.
  return in.accepts(smooth_settings_fault(p->radius, p->sigma_space, p->sigma_color));
}
