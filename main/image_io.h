// Image arrays and the choice of file format by the extension of a file name.
//
// Array layout, shared by every reader, writer and algorithm:
//   pixel (i, j) is row i (row 0 at the top) and column j (column 0 at the left);
//   gray image array: width x height int, pixel (i, j) at i * width + j, values 0..255;
//   RGB image array: 3 x width x height int, red, green and blue of pixel (i, j) at
//     3 * (i * width + j), +1 and +2, values 0..255;
//   alpha array: width x height int, 0 (transparent) .. 255 (opaque).
// Arrays have no header and no gaps between rows. A reader's arrays come from malloc or
// calloc and belong to the caller, who releases them with free.
//
// The extension is the text after the last '.' of the whole name, compared case-sensitively
// with tiff, TIFF, tif, TIF (TIFF), png, PNG (PNG), jpeg, JPEG, jpg, JPG (JPEG).
// The dispatch functions return 0 when the extension was recognised and the format's reader
// or writer has been called, 1 otherwise (after two lines on standard output). A reader or
// writer that fails throws image_error (util/image_error.h).
#ifndef MAIN_IMAGE_IO_H
#define MAIN_IMAGE_IO_H

#include <string>

enum class image_format { none, tiff, png, jpeg };

// The format selected by the extension of filename; none when it is not recognised.
image_format format_of_filename(const char* filename);

// The two lines that report an unrecognised extension of filename, without the last newline.
std::string unrecognized_extension_text(const char* filename);
// Prints them on standard output.
void report_unrecognized_extension(const char* filename);

// Loads a gray image array (the red sample of every pixel).
int load_image(char* filename, int** pimage_arr, int* pwidth, int* pheight);
// Loads an RGB image array.
int load_rgb_image(char* filename, int** pimage_arr, int* pwidth, int* pheight);
// Writes a gray image array as an 8-bit image.
int write_image(char* filename, int* image_arr, int width, int height);
// Writes an RGB image array.
int write_rgb_image(char* filename, int* image_arr, int width, int height);

#endif  // MAIN_IMAGE_IO_H
