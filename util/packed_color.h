// The packed form of a colour that the fast stages and the PNG decoder share: one 32-bit word a
// pixel, R | G << 8 | B << 16, with 8-bit samples.
#ifndef UTIL_PACKED_COLOR_H
#define UTIL_PACKED_COLOR_H

#include <cstdint>

// Samples must lie in 0..255.
inline std::uint32_t packed_color(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | (g << 8) | (b << 16);
}

#endif  // UTIL_PACKED_COLOR_H
