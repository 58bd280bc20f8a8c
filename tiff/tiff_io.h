// TIFF readers and writers (libtiff). Readers decode through libtiff's RGBA interface with the
// top row first; writers store 8-bit uncompressed files, one sample for gray, four for colour.
#ifndef TIFF_TIFF_IO_H
#define TIFF_TIFF_IO_H

#include <cstdint>
#include <memory>
#include <string>

// Gray image array: the red sample of every pixel.
void read_tiff_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// Gray image array (red sample) and alpha array.
void read_tiff_into_image_alpha_arr(char* filename, int* pw, int* ph, int** pimage_arr,
                                    int** palpha_arr);
// RGB image array.
void read_tiff_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// The same read with libtiff's warnings and errors appended to *pmessages, as the lines libtiff
// prints on standard error ("MODULE: MESSAGE."), instead of printed. With a null pmessages,
// exactly read_tiff_into_rgb_image_arr.
void read_tiff_into_rgb_image_arr_keeping_messages(const char* filename, int* pw, int* ph,
                                                   int** pimage_arr, std::string* pmessages);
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

// Shared by the readers: the first image of a file as libtiff's packed words, one per pixel,
// top row first (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31). The block comes from
// _TIFFmalloc and goes back with _TIFFfree. libtiff's messages go to its handlers (standard error
// unless the program set others), or are appended to *pmessages when it is not null.
struct TiffFreeDeleter {
  void operator()(std::uint32_t* p) const noexcept;
};
using tiff_raster = std::unique_ptr<std::uint32_t[], TiffFreeDeleter>;
tiff_raster read_tiff_raster(const char* filename, int* pw, int* ph,
                             std::string* pmessages = nullptr);

#endif  // TIFF_TIFF_IO_H
