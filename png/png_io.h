// PNG readers and writers (libpng 1.6). Every decodable PNG is delivered as 8-bit samples;
// files are written as 8-bit RGB (gray images with three equal samples) or RGBA.
#ifndef PNG_PNG_IO_H
#define PNG_PNG_IO_H

// RGB image array and alpha array.
void read_png_into_rgba_image_arr(char* filename, int* pw, int* ph, int** pimage_arr,
                                  int** palpha_arr);
// RGB image array.
void read_png_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// Gray image array: the red sample of every pixel.
void read_png_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// 8-bit RGB PNG; samples stored as their low eight bits.
void write_rgb_image_arr_into_png(char* filename, int width, int height, int* image_arr);
// 8-bit RGB PNG with R = G = B.
void write_image_arr_into_png(char* filename, int width, int height, int* image_arr);
// 8-bit RGBA PNG.
void write_rgba_image_arr_into_png(char* filename, int width, int height, int* image_arr,
                                   int* alpha_arr);

// The file write_image_arr_into_png makes of the same levels, from one byte per pixel and
// without a full-size copy of the image.
void write_gray_bytes_into_png(const char* filename, int width, int height,
                               const unsigned char* gray);

// Shared by the RGB and RGBA writers: an 8-bit RGB PNG, or RGBA when alpha_arr is not null.
void write_png(const char* filename, int width, int height, const int* image_arr,
               const int* alpha_arr);

#endif  // PNG_PNG_IO_H
