// Writing a map of levels the fastest way that gives write_image's file.
#ifndef MAIN_WRITE_MAP_H
#define MAIN_WRITE_MAP_H

#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/background_job.h"
#include "util/page_memory.h"
#include "util/row_feed.h"

// The low eight bits of each of n levels, as the PNG writer stores them.
image_vector<unsigned char> low_bytes_of(const int* levels_arr, std::size_t n);

// write_image(filename, levels_arr, width, height): the same file, the same failures (an
// unsupported extension reported, status 1; a failed write throws image_error). A PNG map is
// encoded by encode_gray_bytes_as_png, which does libpng's work in a third of the time.
int write_map(char* filename, const int* levels_arr, int width, int height);

// Starts encoding the PNG file `name` (width x height gray levels) as `job`, from the rows of
// feed as they come; the bytes arrive in the future. The owner closes feed on every path before
// it joins the job, so that an encoding still waiting for rows ends.
std::future<std::vector<unsigned char>> encode_png_from_feed(background_job* job,
                                                             const std::string& name, int width,
                                                             int height,
                                                             std::shared_ptr<row_feed> feed);

#endif  // MAIN_WRITE_MAP_H
