// TIFF readers and writers (libtiff). Readers decode through libtiff's RGBA interface with the
// top row first; writers store 8-bit uncompressed files, one sample for gray, four for colour.
#ifndef TIFF_TIFF_IO_H
#define TIFF_TIFF_IO_H

// Gray image array: the red sample of every pixel.
void read_tiff_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// Gray image array (red sample) and alpha array.
void read_tiff_into_image_alpha_arr(char* filename, int* pw, int* ph, int** pimage_arr,
                                    int** palpha_arr);
// RGB image array.
void read_tiff_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// RGB image array and alpha array.
void read_tiff_into_rgba_image_arr(char* filename, int* pw, int* ph, int** pimage_arr,
                                   int** palpha_arr);
// One-sample gray TIFF; samples stored as their low eight bits.
void write_image_arr_into_tiff(char* file_name, int width, int heigh, int* image_arr);
// Four-sample RGB TIFF whose fourth sample is 255.
void write_rgb_image_arr_into_tiff(char* file_name, int width, int heigh, int* image_arr);
// Four-sample RGB TIFF whose fourth sample comes from alpha_arr.
void write_rgba_image_arr_into_tiff(char* file_name, int width, int heigh, int* image_arr,
                                    int* alpha_arr);
// Writes w x h pixels of sampleperpixel (1 or 4) bytes as an uncompressed 8-bit TIFF.
void write_tiff(char* filename, unsigned char* data, int w, int h, int sampleperpixel);

#endif  // TIFF_TIFF_IO_H
