// Writes an RGB image array and an alpha array as an 8-bit RGBA PNG file.
#include "png/png_io.h"

void write_rgba_image_arr_into_png(char* filename, int width, int height, int* image_arr,
                                   int* alpha_arr) {
  write_png(filename, width, height, image_arr, alpha_arr);
}
