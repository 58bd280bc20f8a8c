// Writes coloured points as a binary little-endian PLY file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "depth/depth.h"
#include "util/file_closer.h"
#include "util/image_error.h"

namespace {

// Writes a point cloud as a text header followed by 15-byte binary vertex records, and turns a
// failed step into an image_error. The coordinate and colour arrays are checked against each other
// before the file is opened, so a mismatched cloud leaves an existing file untouched. Records are
// packed into one reused buffer and written chunk by chunk. errno is cleared before opening, so
// the message gives a reason only when a later call has set one.
[[noreturn]] void fail(const char* filename) {
  const int saved = errno;
  throw image_error(std::string("cannot write PLY file ") + filename +
                    (saved != 0 ? std::string(": ") + std::strerror(saved) : std::string()));
}

// The bytes of a float in little-endian order, whatever the host's order.
void put_le(float value, unsigned char* out) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(bits >> (8 * k));
}

}  // namespace

void write_point_cloud_into_ply(const char* filename, const point_cloud& points) {
  if (points.xyz.size() % 3 != 0 || points.rgb.size() != points.xyz.size()) {
    throw image_error(std::string("cannot write PLY file ") + filename +
                      ": the points do not have 3 coordinates and 3 colour samples each");
  }
  errno = 0;
  unique_file fp(std::fopen(filename, "wb"));
  if (!fp) fail(filename);
  const std::size_t n = points.size();
  if (std::fprintf(fp.get(),
                   "ply\n"
                   "format binary_little_endian 1.0\n"
                   "element vertex %zu\n"
                   "property float x\n"
                   "property float y\n"
                   "property float z\n"
                   "property uchar red\n"
                   "property uchar green\n"
                   "property uchar blue\n"
                   "end_header\n",
                   n) < 0) {
    fail(filename);
  }
  // Three 4-byte floats and three colour bytes: 12 + 3 = 15, without padding.
  constexpr std::size_t kPointBytes = 15, kChunk = 4096;
  std::vector<unsigned char> buffer(kPointBytes * kChunk);
  for (std::size_t first = 0; first < n; first += kChunk) {
    // The last chunk may be short: 5000 points go out as 4096 and then 904.
    const std::size_t count = std::min(kChunk, n - first);
    for (std::size_t k = 0; k < count; ++k) {
      unsigned char* out = &buffer[kPointBytes * k];
      for (int c = 0; c < 3; ++c) {
        put_le(points.xyz[3 * (first + k) + c], out + 4 * c);
        out[12 + c] = points.rgb[3 * (first + k) + c];
      }
    }
    const std::size_t bytes = kPointBytes * count;
    if (std::fwrite(buffer.data(), 1, bytes, fp.get()) != bytes) fail(filename);
  }
  if (std::fflush(fp.get()) != 0 || std::ferror(fp.get())) fail(filename);
  // Closing can fail too, so it is checked; release() keeps the unique_file from closing the file
  // again.
  if (std::fclose(fp.release()) != 0) fail(filename);
}
