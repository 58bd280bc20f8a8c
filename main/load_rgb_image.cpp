// Loads an RGB image array with the reader that the file-name extension selects.
#include "jpeg/jpeg_io.h"
#include "main/image_io.h"
#include "png/png_io.h"
#include "tiff/tiff_io.h"

// The reader fills local variables, and the caller's three outputs are set only once it has
// returned. They therefore keep their old values when the reader throws or the extension is not
// recognised.
int load_rgb_image(char* filename, int** pimage_arr, int* pwidth, int* pheight) {
  int width = 0;
  int height = 0;
  int* image_arr = nullptr;
  switch (format_of_filename(filename)) {
    case image_format::tiff:
      read_tiff_into_rgb_image_arr(filename, &width, &height, &image_arr);
      break;
    case image_format::png:
      read_png_into_rgb_image_arr(filename, &width, &height, &image_arr);
      break;
    case image_format::jpeg:
      read_jpeg_into_rgb_image_arr(filename, &width, &height, &image_arr);
      break;
    case image_format::none:
      report_unrecognized_extension(filename);
      // No reader has run, so there is no array for the caller to free.
      return 1;
  }
  *pimage_arr = image_arr;
  *pwidth = width;
  *pheight = height;
  return 0;
}
