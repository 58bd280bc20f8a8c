// Raw disparity maps as PFM files (Portable Float Map, one float32 channel):
//   "Pf\n", then "<width> <height>\n", then the scale "-1\n" (negative: little-endian samples),
//   then width x height float32 samples, the bottom row first, each row left to right.
// This is the layout the Middlebury stereo evaluation uses for ground truth and results;
// infinity there marks a pixel without a value.
#ifndef PFM_PFM_H
#define PFM_PFM_H

// Writes a disparity map (width x height int, row 0 at the top) as a PFM file of its raw
// signed values. Throws image_error, naming the file, when it cannot be created or written.
void write_disparity_arr_into_pfm(const char* filename, const int* disp_arr, int width,
                                  int height);
// The same for a map of float values (sub-pixel disparities; infinity or NaN for unknown).
void write_float_arr_into_pfm(const char* filename, const float* disp_arr, int width,
                              int height);

// Reads a PFM file into a float array of width x height (malloc, row 0 at the top; the caller
// frees it). "Pf" files give their one channel, "PF" (colour) files their first channel. The
// scale's sign picks the byte order (negative: little-endian), its magnitude is ignored.
// Samples are returned as stored: infinity and NaN stand for unknown values. Throws
// image_error, naming the file, for a missing or malformed header, a size that
// check_image_size refuses, or a file shorter than the samples it announces.
void read_pfm_into_float_arr(const char* filename, int* pw, int* ph, float** pdisp_arr);

#endif  // PFM_PFM_H
