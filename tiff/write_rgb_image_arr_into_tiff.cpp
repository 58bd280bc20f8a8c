// Writes an RGB image array as a four-sample 8-bit TIFF file whose fourth sample is 255.
#include <cstdlib>
#include <string>

#include "tiff/tiff_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/image_error.h"
#include "util/image_size.h"

// Copies interleaved RGB ints into a byte buffer with four samples a pixel and passes it to
// write_tiff. The size is checked before elems, whose casts would turn a negative dimension into a
// huge count.
void write_rgb_image_arr_into_tiff(char* file_name, int width, int heigh, int* image_arr) {
  check_image_size(file_name, width, heigh);
  const int sampleperpixel = 4;
  const std::size_t n = elems(width, heigh, sampleperpixel);
  c_array<unsigned char> I_char(static_cast<unsigned char*>(alloc_image_buffer(n)));
  if (!I_char) {
    throw image_error(std::string("out of memory writing ") + file_name + " (" +
                      std::to_string(width) + " x " + std::to_string(heigh) + ")");
  }
  for (std::size_t ind = 0; ind < n; ++ind) {
    const std::size_t k = ind / 4;
    const std::size_t c = ind % 4;
    // ind 7 is the fourth sample of pixel 1 and gets 255; ind 6 reads image_arr[5].
    I_char[ind] = c == 3 ? 255 : static_cast<unsigned char>(image_arr[3 * k + c]);
  }
  write_tiff(file_name, I_char.get(), width, heigh, sampleperpixel);
}
