// Writes a float map as a little-endian float32 PFM file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pfm/pfm.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/image_error.h"

namespace {

// Writes the header and then the rows from the last to the first, each packed by put_le and
// written in one call. A step that fails ends in fail, which adds the system's reason when errno
// holds one. The file is not removed then, so a partial one can remain.
[[noreturn]] void fail(const char* filename) {
  const int saved = errno;
  throw image_error(std::string("cannot write PFM file ") + filename +
                    (saved != 0 ? std::string(": ") + std::strerror(saved) : std::string()));
}

// The bytes of a float in little-endian order, whatever the host's order.
void put_le(float value, unsigned char* out) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // 1.0f has the bits 0x3F800000 and gives 00 00 80 3F.
  for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(bits >> (8 * k));
}

}  // namespace

void write_float_arr_into_pfm(const char* filename, const float* disp_arr, int width, int height) {
  if (width <= 0 || height <= 0) {
    throw image_error(std::string("cannot write PFM file ") + filename + ": empty image");
  }
  // Keeps fail from reporting a stale error when a call fails without setting errno.
  errno = 0;
  unique_file fp(std::fopen(filename, "wb"));
  if (!fp) fail(filename);
  if (std::fprintf(fp.get(), "Pf\n%d %d\n-1\n", width, height) < 0) fail(filename);
  std::vector<unsigned char> row(elems(width, 4));
  for (int i = height - 1; i >= 0; --i) {
    const float* src = disp_arr + elems(i, width);
    for (int j = 0; j < width; ++j) put_le(src[j], &row[elems(j, 4)]);
    if (std::fwrite(row.data(), 1, row.size(), fp.get()) != row.size()) fail(filename);
  }
  if (std::fflush(fp.get()) != 0 || std::ferror(fp.get())) fail(filename);
  // release() keeps unique_file from closing the file a second time; closing here lets a failure
  // be reported.
  if (std::fclose(fp.release()) != 0) fail(filename);
}
