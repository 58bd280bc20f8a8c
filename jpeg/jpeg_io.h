// JPEG readers and writers (libjpeg). Files are read as RGB; written as baseline JPEG of
// quality 85, gray images with three equal input samples.
#ifndef JPEG_JPEG_IO_H
#define JPEG_JPEG_IO_H

#include <cstdint>
#include <string>

// RGB image array.
void read_jpeg_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// The same read with the lines it prints on standard error (libjpeg's warnings and errors, a file
// that cannot be opened) appended to *pmessages instead, each ending in a newline. With a null
// pmessages, exactly read_jpeg_into_rgb_image_arr.
void read_jpeg_into_rgb_image_arr_keeping_messages(const char* filename, int* pw, int* ph,
                                                   int** pimage_arr, std::string* pmessages);
// The RGB image packed one word a pixel, R | G << 8 | B << 16 (an array from malloc), with
// libjpeg's warnings and errors kept from standard error: *pspoke is set to true when libjpeg
// had anything to say (an error also throws image_error, as any failure does; nothing is
// printed). A file of more than max_pixels pixels is refused before it is decoded.
void read_jpeg_into_packed_rgb_noting_messages(const char* filename, int* pw, int* ph,
                                               std::uint32_t** ppacked, bool* pspoke,
                                               std::uint64_t max_pixels);
// Gray image array: the red sample of every pixel.
void read_jpeg_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// Baseline JPEG of quality 85; samples stored as their low eight bits.
void write_rgb_image_arr_into_jpeg(char* filename, int width, int height, int* image_arr);
// Baseline JPEG of quality 85 with R = G = B.
void write_image_arr_into_jpeg(char* filename, int width, int height, int* image_arr);

#endif  // JPEG_JPEG_IO_H
