// Reads a PNG file into an RGB image array; the alpha of the file is dropped.
#include "png/png_io.h"
#include "util/c_array.h"

void read_png_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr) {
  // The RGBA read without its alpha array.
  read_png_into_rgba_image_arr_noting_messages(filename, pw, ph, pimage_arr, nullptr, nullptr);
}
