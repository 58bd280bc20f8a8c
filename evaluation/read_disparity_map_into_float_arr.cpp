// Reads a PFM or PNG disparity map, the format chosen by the file-name extension.
#include <cstring>
#include <string>

#include "evaluation/evaluation.h"
#include "pfm/pfm.h"
#include "util/image_error.h"

// Only the text after the last dot picks the reader, in all-lower or all-upper case: "a.b.png" is
// read as PNG, while "map.Png" or a name without a dot throws image_error before any output is
// set.
void read_disparity_map_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr, int* pbits) {
  const char* dot = std::strrchr(filename, '.');
  const char* extension = dot == nullptr ? "" : dot + 1;
  if (std::strcmp(extension, "pfm") == 0 || std::strcmp(extension, "PFM") == 0) {
    // scale plays no part for PFM, whose samples are 32-bit floats, hence the fixed bit depth.
    read_pfm_into_float_arr(filename, pw, ph, pdisp_arr);
    *pbits = 32;
  } else if (std::strcmp(extension, "png") == 0 || std::strcmp(extension, "PNG") == 0) {
    read_disparity_png_into_float_arr(filename, scale, pw, ph, pdisp_arr, pbits);
  } else {
    throw image_error(std::string(filename) +
                      ": unsupported disparity map (supported: pfm, PFM, png, PNG)");
  }
}

// For callers that don't need the bit depth.
void read_disparity_map_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr) {
  int bits = 0;
  read_disparity_map_into_float_arr(filename, scale, pw, ph, pdisp_arr, &bits);
}
