// JPEG readers and writers (libjpeg). Files are read as RGB; written as baseline JPEG of
// quality 85, gray images with three equal input samples.
#ifndef JPEG_JPEG_IO_H
#define JPEG_JPEG_IO_H

// RGB image array.
void read_jpeg_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// Gray image array: the red sample of every pixel.
void read_jpeg_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// Baseline JPEG of quality 85; samples stored as their low eight bits.
void write_rgb_image_arr_into_jpeg(char* filename, int width, int height, int* image_arr);
// Baseline JPEG of quality 85 with R = G = B.
void write_image_arr_into_jpeg(char* filename, int width, int height, int* image_arr);

#endif  // JPEG_JPEG_IO_H
