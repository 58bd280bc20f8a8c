// Writes an RGB image array with the writer that the file-name extension selects.
#include "jpeg/jpeg_io.h"
#include "main/image_io.h"
#include "png/png_io.h"
#include "tiff/tiff_io.h"

// Picks the TIFF, PNG or JPEG writer from the format that the file name yields and returns 0 once
// it is done, while an unrecognized extension is reported and gives 1 without a writer being
// called.
int write_rgb_image(char* filename, int* image_arr, int width, int height) {
  switch (format_of_filename(filename)) {
    case image_format::tiff:
      write_rgb_image_arr_into_tiff(filename, width, height, image_arr);
      break;
    case image_format::png:
      write_rgb_image_arr_into_png(filename, width, height, image_arr);
      break;
    case image_format::jpeg:
      write_rgb_image_arr_into_jpeg(filename, width, height, image_arr);
      break;
    case image_format::none:
      report_unrecognized_extension(filename);
      return 1;
  }
  return 0;
}
