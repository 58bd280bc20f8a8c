// Reads a PNG file into an RGB image array; the alpha of the file is dropped.
#include "png/png_io.h"

void read_png_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr) {
  read_png_into_rgb_image_arr_keeping_messages(filename, pw, ph, pimage_arr, nullptr);
}
