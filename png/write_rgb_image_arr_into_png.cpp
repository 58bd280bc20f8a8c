// Writes an RGB image array as an 8-bit RGB PNG file (low eight bits of each sample).
#include "png/png_io.h"

void write_rgb_image_arr_into_png(char* filename, int width, int height, int* image_arr) {
  write_png(filename, width, height, image_arr, nullptr);
}
