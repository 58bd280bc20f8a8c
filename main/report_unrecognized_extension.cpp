// Reports a file name whose extension selects no image format, on standard output.
#include <cstdio>
#include <string>

#include "main/image_io.h"

std::string unrecognized_extension_text(const char* filename) {
  return std::string("Filename extension for ") + filename +
         " not recognized!\nSupported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, JPG";
}

void report_unrecognized_extension(const char* filename) {
  std::printf("%s\n", unrecognized_extension_text(filename).c_str());
}
