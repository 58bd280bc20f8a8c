// Writing a map of levels the fastest way that gives write_image's file.
#ifndef MAIN_WRITE_MAP_H
#define MAIN_WRITE_MAP_H

#include <cstddef>

#include "util/huge_pages.h"

// The low eight bits of each of n levels, as the PNG writer stores them.
image_vector<unsigned char> low_bytes_of(const int* levels_arr, std::size_t n);

// write_image(filename, levels_arr, width, height): the same file, the same failures (an
// unsupported extension reported, status 1; a failed write throws image_error). A PNG map is
// encoded by encode_gray_bytes_as_png, which does libpng's work in a third of the time.
int write_map(char* filename, const int* levels_arr, int width, int height);

#endif  // MAIN_WRITE_MAP_H
