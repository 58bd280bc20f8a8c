// Reads a PNG file into an RGB image array; the alpha of the file is dropped.
#include "png/png_io.h"
#include "util/c_array.h"

void read_png_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr) {
  int width = 0;
  int height = 0;
  int* rgb_arr = nullptr;
  int* alpha_arr = nullptr;
  read_png_into_rgba_image_arr(filename, &width, &height, &rgb_arr, &alpha_arr);
  c_array<int> image(rgb_arr);
  c_array<int> alpha(alpha_arr);
  alpha.reset();

  *pw = width;
  *ph = height;
  *pimage_arr = image.release();
}
