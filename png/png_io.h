// PNG readers and writers (libpng 1.6). Every decodable PNG is delivered as 8-bit samples;
// files are written as 8-bit RGB (gray images with three equal samples) or RGBA.
#ifndef PNG_PNG_IO_H
#define PNG_PNG_IO_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// RGB image array and alpha array.
void read_png_into_rgba_image_arr(char* filename, int* pw, int* ph, int** pimage_arr,
                                  int** palpha_arr);
// The same read with libpng's warnings and errors kept from standard error when pspoke is not
// null: *pspoke is set to true when libpng had anything to say (an error also throws
// image_error, as always). With a null pspoke, exactly read_png_into_rgba_image_arr; with a
// null palpha_arr, no alpha array is made.
void read_png_into_rgba_image_arr_noting_messages(const char* filename, int* pw, int* ph,
                                                  int** pimage_arr, int** palpha_arr, bool* pspoke);
// The RGB image packed one word a pixel, R | G << 8 | B << 16 (an array from malloc), with
// messages kept the same way.
void read_png_into_packed_rgb_noting_messages(const char* filename, int* pw, int* ph,
                                              std::uint32_t** ppacked, bool* pspoke);
// read_png_into_image_arr with messages kept the same way.
void read_png_into_image_arr_noting_messages(const char* filename, int* pw, int* ph,
                                             int** pimage_arr, bool* pspoke);
// RGB image array.
void read_png_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// The same read with libpng's warnings and errors appended to *pmessages, as the lines the read
// above prints on standard error ("libpng warning: ...", "libpng error: ..."), instead of
// printed. With a null pmessages, exactly read_png_into_rgb_image_arr.
void read_png_into_rgb_image_arr_keeping_messages(const char* filename, int* pw, int* ph,
                                                  int** pimage_arr, std::string* pmessages);
// Gray image array: the red sample of every pixel.
void read_png_into_image_arr(char* filename, int* pw, int* ph, int** pimage_arr);
// 8-bit RGB PNG; samples stored as their low eight bits.
void write_rgb_image_arr_into_png(char* filename, int width, int height, int* image_arr);
// 8-bit RGB PNG with R = G = B.
void write_image_arr_into_png(char* filename, int width, int height, int* image_arr);
// 8-bit RGBA PNG.
void write_rgba_image_arr_into_png(char* filename, int width, int height, int* image_arr,
                                   int* alpha_arr);

// The bytes of the file write_image_arr_into_png makes of the same levels, encoded in memory
// from one byte per pixel; filename only names the file in a failure. Together with
// write_encoded_png this lets a map be encoded apart from the moment its file is written.
std::vector<unsigned char> encode_gray_bytes_as_png(const char* filename, int width, int height,
                                                    const unsigned char* gray);
// The same from rows handed over one at a time: row_at(y) is called for y = 0 .. height - 1 in
// turn and returns the width bytes of row y, which must stay as they are until row_at(y + 2) is
// called. It may wait for the row, or throw to end the encoding.
std::vector<unsigned char> encode_gray_rows_as_png(
    const char* filename, int width, int height,
    const std::function<const unsigned char*(int row)>& row_at);
// Writes png_bytes as the file filename; fails (image_error) with the PNG writer's messages.
void write_encoded_png(const char* filename, const std::vector<unsigned char>& png_bytes);

// Shared by the RGB and RGBA writers: an 8-bit RGB PNG, or RGBA when alpha_arr is not null.
void write_png(const char* filename, int width, int height, const int* image_arr,
               const int* alpha_arr);

// --- Disparity maps ---
// The 16-bit level of a disparity in the KITTI layout: |disparity| x 256 rounded to the
// nearest integer (ties to even), 0 for an unknown (not finite) one; a known disparity whose
// level would be 0 gets 1 and one beyond 65535 / 256 gets 65535.
std::uint16_t kitti_level(float disparity);
// Writes disp_arr (width x height, row 0 at the top) as a 16-bit gray PNG of kitti_level.
// Throws image_error naming the file when it cannot be written.
void write_disparity_arr_into_kitti_png(const char* filename, const float* disp_arr, int width,
                                        int height);
// A PNG disparity map read with libpng: gray, gray + alpha, RGB or RGBA with 8 or 16 bits per
// sample (palette and 1, 2 or 4-bit files are refused). The first sample of each pixel,
// divided by scale, is the disparity; a stored 0 is unknown. A scale that is not above 0
// selects the default of the file's depth: 256 for 16 bits (the KITTI convention), 1 for 8.
// The map is a float array from malloc, laid out as a gray image array; unknown is +infinity.
void read_disparity_png_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr);
// The same read, also giving the file's bits per sample (8 or 16) in *pbit_depth.
void read_disparity_png_into_float_arr(const char* filename, double scale, int* pw, int* ph,
                                       float** pdisp_arr, int* pbit_depth);
#endif  // PNG_PNG_IO_H
