// quirel's six entries made from IMAGE MAP -o OUT and the options.
#include "main/image_pair_run.h"

bool quirel_parameters_of_pair(const image_pair_command& pair, quirel_parameters* p) {
  p->filename_image = pair.image1;
  p->filename_disp = pair.image2;
  p->radius = pair.smooth_radius;
  p->sigma_space = pair.smooth_sigma_space;
  p->sigma_color = pair.smooth_sigma_color;
  p->filename_disp_smooth = pair.output;
  const std::size_t slash = pair.output.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      !make_output_folder(pair.output.substr(0, slash))) {
    return false;
  }
  echo_quirel_parameters(*p);
  return true;
}
