// Writes the raw signed values of a disparity map as a little-endian float32 PFM file.
#include <vector>

#include "pfm/pfm.h"
#include "util/c_array.h"

void write_disparity_arr_into_pfm(const char* filename, const int* disp_arr, int width,
                                  int height) {
  std::vector<float> values(width > 0 && height > 0 ? elems(width, height) : 0);
  for (std::size_t p = 0; p < values.size(); ++p) values[p] = static_cast<float>(disp_arr[p]);
  write_float_arr_into_pfm(filename, values.data(), width, height);
}
