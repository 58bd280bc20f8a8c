// Shared by the fuzz targets that read PNG files: libpng refuses a chunk whose CRC does not
// match, so nearly every mutation would end there. The CRC of every complete chunk is made
// right before the input is written.
#ifndef FUZZ_FUZZ_PNG_CHUNKS_H
#define FUZZ_FUZZ_PNG_CHUNKS_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::uint32_t png_big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline void fix_chunk_crcs(std::vector<std::uint8_t>* bytes) {
  std::size_t at = 8;  // after the signature
  std::uint8_t* b = bytes->data();
  while (at + 12 <= bytes->size()) {
    const std::uint32_t length = png_big_endian(b + at);
    if (length > bytes->size() - at - 12) break;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), b + at + 4, static_cast<uInt>(length + 4));
    std::uint8_t* out = b + at + 8 + length;
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    at += 12 + static_cast<std::size_t>(length);
  }
}

#endif  // FUZZ_FUZZ_PNG_CHUNKS_H
