// Reads a PNG file into a gray image array: the red sample of every pixel.
#include "png/png_io.h"

void read_png_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr) {
  read_png_into_image_arr_noting_messages(filename, pw, ph, pimage_arr, nullptr);
}
