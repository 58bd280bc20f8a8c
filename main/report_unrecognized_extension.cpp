// Reports a file name whose extension selects no image format, on standard output.
#include <cstdio>

#include "main/image_io.h"

void report_unrecognized_extension(const char* filename) {
  std::printf("Filename extension for %s not recognized!\n", filename);
  std::printf("Supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, JPG\n");
}
