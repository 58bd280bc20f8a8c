// Encodes gray levels held as bytes, row after row, into the bytes of an 8-bit RGB PNG with
// R = G = B. The result is byte for byte the file write_image_arr_into_png makes of the same
// levels through libpng with its default settings; this file does libpng's work itself, because
// libpng's choice of row filter is the larger part of writing a map and, with three equal
// samples a pixel, can be made on the gray row alone:
// - the header chunk, then IDAT chunks of 8192 bytes of zlib stream (the last one shorter), then
//   the end chunk; no other chunk;
// - zlib at its default level, memory level 8, the "filtered" strategy and a window of 2^15
//   bytes, narrowed for small images exactly as libpng narrows it, with the stream header's
//   window field rewritten the way libpng rewrites it;
// - each row given to zlib on its own (filter type byte, then the filtered row), the end of
//   the stream asked for after the last row;
// - for each row, the filter among None, Sub, Up, Average and Paeth whose filtered bytes v have
//   the least sum of (v < 128 ? v : 256 - v), the earliest of them on a tie, the row above the
//   first being zeros; an image of one row leaves out the filters that look up (Up, Average,
//   Paeth), one of one column those that look left (Sub, Average, Paeth).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "util/image_error.h"
#include "util/image_size.h"

namespace {

constexpr std::size_t kIdatBytes = 8192;

void append_u32(std::vector<unsigned char>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<unsigned char>(v >> shift));
}

// Length, type, data and the CRC of type and data.
void append_chunk(std::vector<unsigned char>* out, const char* type, const unsigned char* data,
                  std::size_t n) {
  append_u32(out, static_cast<std::uint32_t>(n));
  const std::size_t at = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + n);
  const uLong crc = crc32(0, out->data() + at, static_cast<uInt>(4 + n));
  append_u32(out, static_cast<std::uint32_t>(crc));
}

// The sum of the weights of n filtered bytes in the choice of filter: each byte's distance from
// 0 modulo 256, min(v, 256 - v) (the byte 0 weighs 0).
std::uint64_t weight_sum(const unsigned char* v, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t x = 0; x < n; ++x) {
    const unsigned char negated = static_cast<unsigned char>(-v[x]);
    sum += v[x] < negated ? v[x] : negated;
  }
  return sum;
}

// The Paeth filter of columns 1 .. w - 1: of left a, above b and above-left c, the nearest to
// a + b - c, in that order on a tie. The distances fit 16 bits, in which the compiler
// vectorises the loop.
void paeth_row(const unsigned char* cur, const unsigned char* prev, std::size_t w,
               unsigned char* pae) {
  for (std::size_t x = 1; x < w; ++x) {
    const std::int16_t a = cur[x - 1];
    const std::int16_t b = prev[x];
    const std::int16_t c = prev[x - 1];
    std::int16_t pa = static_cast<std::int16_t>(b - c);    // |p - a|, p = a + b - c
    std::int16_t pb = static_cast<std::int16_t>(a - c);    // |p - b|
    std::int16_t pc = static_cast<std::int16_t>(pa + pb);  // |p - c|
    pa = pa < 0 ? static_cast<std::int16_t>(-pa) : pa;
    pb = pb < 0 ? static_cast<std::int16_t>(-pb) : pb;
    pc = pc < 0 ? static_cast<std::int16_t>(-pc) : pc;
    // The choice as masks (all ones or zero) rather than branches, which keep the loop scalar.
    const std::int16_t take_a = static_cast<std::int16_t>(-((pa <= pb) & (pa <= pc)));
    const std::int16_t take_b = static_cast<std::int16_t>(-(pb <= pc));
    const std::int16_t b_or_c = static_cast<std::int16_t>((b & take_b) | (c & ~take_b));
    const std::int16_t predicted = static_cast<std::int16_t>((a & take_a) | (b_or_c & ~take_a));
    pae[x] = static_cast<unsigned char>(cur[x] - predicted);
  }
}

// The filters of one gray row: writes the chosen filter's bytes into out (width bytes) and
// returns its type (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth). prev is the gray row above, zeros
// for the first row; allowed has bit f set for each filter f that may be chosen, None always.
// Every sum is a third of libpng's sum over the RGB row, which orders the filters the same way.
// Each filter is a loop of its own, which the compiler turns into vector instructions.
int choose_filter(const unsigned char* cur, const unsigned char* prev, int width, unsigned allowed,
                  std::vector<unsigned char>* scratch, unsigned char* out) {
  const std::size_t w = static_cast<std::size_t>(width);
  unsigned char* sub = scratch->data();
  unsigned char* up = sub + w;
  unsigned char* avg = up + w;
  unsigned char* pae = avg + w;
  // The first pixel has nothing on its left: zeros stand for it.
  sub[0] = cur[0];
  avg[0] = static_cast<unsigned char>(cur[0] - (prev[0] >> 1));
  pae[0] = static_cast<unsigned char>(cur[0] - prev[0]);
  for (std::size_t x = 1; x < w; ++x) sub[x] = static_cast<unsigned char>(cur[x] - cur[x - 1]);
  for (std::size_t x = 0; x < w; ++x) up[x] = static_cast<unsigned char>(cur[x] - prev[x]);
  for (std::size_t x = 1; x < w; ++x) {
    avg[x] = static_cast<unsigned char>(cur[x] - ((cur[x - 1] + prev[x]) >> 1));
  }
  paeth_row(cur, prev, w, pae);
  const unsigned char* rows[5] = {cur, sub, up, avg, pae};
  int best = 0;
  std::uint64_t best_sum = weight_sum(cur, w);
  for (int f = 1; f < 5; ++f) {
    if ((allowed >> f & 1u) == 0) continue;
    const std::uint64_t sum = weight_sum(rows[f], w);
    if (sum < best_sum) {
      best = f;
      best_sum = sum;
    }
  }
  for (std::size_t x = 0; x < w; ++x) out[x] = rows[best][x];
  return best;
}

// zlib's output so far as IDAT chunks of kIdatBytes; with last, whatever remains as well.
class idat_writer {
 public:
  idat_writer(std::vector<unsigned char>* out, std::size_t image_bytes)
      : out_(out), image_bytes_(image_bytes), buffer_(kIdatBytes) {}
  unsigned char* space() { return buffer_.data() + used_; }
  std::size_t room() const { return kIdatBytes - used_; }
  void produced(std::size_t n, bool last) {
    used_ += n;
    if (used_ == kIdatBytes || (last && used_ > 0)) {
      if (first_) narrow_window_field();
      first_ = false;
      append_chunk(out_, "IDAT", buffer_.data(), used_);
      used_ = 0;
    }
  }

 private:
  // A stream of 16 kB or less announces the smallest window that holds it, and its check bits
  // are made again.
  void narrow_window_field() {
    if (image_bytes_ > 16384) return;
    unsigned cmf = buffer_[0];
    if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70) return;
    unsigned cinfo = cmf >> 4;
    unsigned half_window = 1u << (cinfo + 7);
    if (image_bytes_ > half_window) return;
    do {
      half_window >>= 1;
      --cinfo;
    } while (cinfo > 0 && image_bytes_ <= half_window);
    cmf = (cmf & 0x0f) | (cinfo << 4);
    buffer_[0] = static_cast<unsigned char>(cmf);
    unsigned flg = buffer_[1] & 0xe0u;
    flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
    buffer_[1] = static_cast<unsigned char>(flg);
  }

  std::vector<unsigned char>* out_;
  std::size_t image_bytes_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0;
  bool first_ = true;
};

// Owns a deflate stream.
struct deflater {
  z_stream z{};
  bool open = false;
  ~deflater() {
    if (open) deflateEnd(&z);
  }
};

}  // namespace

std::vector<unsigned char> encode_gray_rows_as_png(
    const char* filename, int width, int height,
    const std::function<const unsigned char*(int row)>& row_at) {
  check_image_size(filename, width, height);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t row_bytes = 3 * w + 1;
  const std::size_t image_bytes = row_bytes * static_cast<std::size_t>(height);
  auto failed = [&] { return image_error(std::string("cannot write PNG file ") + filename); };

  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> ihdr;
  append_u32(&ihdr, static_cast<std::uint32_t>(width));
  append_u32(&ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive, not interlaced
  append_chunk(&out, "IHDR", ihdr.data(), ihdr.size());

  // The window: 2^15 bytes, halved while the whole stream and zlib's lookahead of 262 bytes fit
  // in half of it (which stops at 2^9, the smallest window zlib takes).
  int window_bits = 15;
  if (image_bytes <= 16384) {
    unsigned half_window = 1u << (window_bits - 1);
    while (image_bytes + 262 <= half_window) {
      half_window >>= 1;
      --window_bits;
    }
  }
  deflater d;
  if (deflateInit2(&d.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_FILTERED) != Z_OK) {
    throw failed();
  }
  d.open = true;

  unsigned allowed = 0x1f;
  if (height == 1) allowed &= ~((1u << 2) | (1u << 3) | (1u << 4));
  if (width == 1) allowed &= ~((1u << 1) | (1u << 3) | (1u << 4));

  idat_writer idat(&out, image_bytes);
  std::vector<unsigned char> zeros(w, 0);
  std::vector<unsigned char> scratch(4 * w);
  std::vector<unsigned char> filtered(w);
  // One byte more than a row: each pixel is stored as four equal bytes, the fourth overwritten
  // by the next pixel.
  std::vector<unsigned char> row(row_bytes + 1);
  // Feeds zlib the bytes at next_in (none: the end of the stream), storing its output as IDAT.
  auto deflate_all = [&](int flush) {
    for (;;) {
      d.z.next_out = idat.space();
      d.z.avail_out = static_cast<uInt>(idat.room());
      const int ret = deflate(&d.z, flush);
      const std::size_t produced = idat.room() - d.z.avail_out;
      if (ret == Z_STREAM_END) {
        idat.produced(produced, true);
        return;
      }
      if (ret != Z_OK && ret != Z_BUF_ERROR) throw failed();
      idat.produced(produced, false);
      if (flush == Z_NO_FLUSH && d.z.avail_in == 0) return;
    }
  };
  const unsigned char* prev = zeros.data();
  for (int y = 0; y < height; ++y) {
    const unsigned char* cur = row_at(y);
    row[0] = static_cast<unsigned char>(
        choose_filter(cur, prev, width, allowed, &scratch, filtered.data()));
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t samples = filtered[x] * 0x01010101u;
      std::memcpy(row.data() + 1 + 3 * x, &samples, sizeof samples);
    }
    d.z.next_in = row.data();
    d.z.avail_in = static_cast<uInt>(row_bytes);
    deflate_all(Z_NO_FLUSH);
    prev = cur;
  }
  d.z.next_in = nullptr;
  d.z.avail_in = 0;
  deflate_all(Z_FINISH);
  append_chunk(&out, "IEND", nullptr, 0);
  return out;
}
