// Writes the seed corpora of the fuzz targets: small valid files of every colour type and bit
// depth that the readers take, disparity maps and parameter files. Usage: make_fuzz_seeds <dir>;
// it fills <dir>/png, <dir>/tiff, <dir>/jpeg, <dir>/disparity_maps, <dir>/tolvane_parameters
// and <dir>/quirel_parameters.
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers: it must follow <cstdio>.
#include <jpeglib.h>

namespace {

// Ends the process with status 1, so callers need no error path after it. std::exit does not
// unwind their locals, and a partly written file may stay on disk.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_fuzz_seeds: %s\n", what.c_str());
  std::exit(1);
}

void make_dir(const std::string& dir) {
  // EEXIST is accepted so that the generator can run again over the same directory. mkdir creates
  // only the last path component, so a parent has to be made first.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) fail("cannot create " + dir);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The result of fclose counts too: buffered bytes may reach the disk only then, and a full disk
  // would show up there. Empty contents pass, since 0 bytes written equals 0 asked for.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    fail("cannot write " + path);
  }
}

// A deterministic pattern of sample values, different in every sample.
unsigned sample(int x, int y, int c, unsigned max) {
  // For x = 2, y = 1, c = 1 and max = 255 the sum is 74 + 91 + 53 + 14 = 232, which is kept; with
  // max = 1 it becomes 0. The result lies in 0 .. max, and max + 1 must not wrap to 0.
  return static_cast<unsigned>(x * 37 + y * 91 + c * 53 + x * y * 7) % (max + 1);
}

// ---- PNG ----

struct png_seed {
  const char* name;
  int color_type;
  int bit_depth;
  // Adds a tRNS chunk: a table of alphas for a palette image, one transparent colour for gray or
  // RGB. PNG does not allow it with the alpha colour types.
  bool trns;
  bool interlaced;
};

void write_png_seed(const std::string& path, const png_seed& s) {
  const int width = 7, height = 5;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // When the write struct is missing info stays null as well, so the single test below covers both
  // allocations.
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) fail("libpng");
  // libpng reports an error by jumping back here, so this has to precede the calls that may fail.
  // fail does not return, so the vectors skipped by such a jump are never used again.
  if (setjmp(png_jmpbuf(png))) fail("libpng cannot write " + path);  // NOLINT(cert-err52-cpp)
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, s.bit_depth, s.color_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const unsigned max = (1u << s.bit_depth) - 1;
  if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[16];
    for (int k = 0; k < 16; ++k) {
      palette[k].red = static_cast<png_byte>(k * 16);
      palette[k].green = static_cast<png_byte>(255 - k * 9);
      palette[k].blue = static_cast<png_byte>(k * 5);
    }
    // A palette may not have more entries than the bit depth can index: 2 at depth 1, 4 at depth
    // 2, 16 at depth 4. Depth 8 also gets only the 16 built above.
    png_set_PLTE(png, info, palette, static_cast<int>(max + 1 < 16 ? max + 1 : 16));
    if (s.trns) {
      // Alphas for entries 0 to 2; later entries stay opaque. The palette needs at least three
      // entries, so a seed with trns must have a depth of 2 or more.
      png_byte alphas[3] = {0, 128, 200};
      png_set_tRNS(png, info, alphas, 3, nullptr);
    }
  } else if (s.trns) {
    // libpng takes the gray field for gray images and the other three for RGB, so one record
    // filled both ways serves either type.
    png_color_16 transparent{};
    transparent.gray = static_cast<png_uint_16>(1 % (max + 1));
    transparent.red = 1;
    transparent.green = 2;
    transparent.blue = 3;
    png_set_tRNS(png, info, nullptr, 0, &transparent);
  }
  // Writes the header chunks, so the palette and transparency have to be set before it.
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  if (s.bit_depth == 16) png_set_swap(png);  // rows below are built little-endian
  // Palette samples are indices and must stay inside the palette: at depth 8 they are capped at
  // 15, at depth 2 they reach 3.
  const unsigned sample_max = s.color_type == PNG_COLOR_TYPE_PALETTE ? (max < 15 ? max : 15) : max;
  std::vector<std::vector<png_byte>> rows(height);
  std::vector<png_bytep> row_pointers(height);
  for (int y = 0; y < height; ++y) {
    std::vector<png_byte>& row = rows[y];
    // Zeroed because the packed branch below ORs its samples into the bytes.
    row.assign(png_get_rowbytes(png, info) + 8, 0);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = sample(x, y, c, sample_max);
        const int index = x * channels + c;
        if (s.bit_depth == 16) {
          row[2 * index] = static_cast<png_byte>(v & 0xFF);
          row[2 * index + 1] = static_cast<png_byte>(v >> 8);
        } else if (s.bit_depth == 8) {
          row[index] = static_cast<png_byte>(v);
        } else {
          // Samples below 8 bits are packed with the first one in the high bits. At depth 2, index
          // 5 goes to byte 5 / 4 = 1 with shift 8 - 2 * (1 + 1) = 4, so a value of 3 adds 0x30.
          // Only gray and palette images have such depths, so channels is 1 and index equals x.
          const int per_byte = 8 / s.bit_depth;
          const int shift = 8 - s.bit_depth * (index % per_byte + 1);
          row[index / per_byte] |= static_cast<png_byte>(v << shift);
        }
      }
    }
    row_pointers[y] = row.data();
  }
  // The whole image is handed over at once, because an Adam7 file needs several passes over the
  // rows; png_write_image makes them itself.
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void write_png_seeds(const std::string& dir) {
  // The combinations have to be ones PNG permits: depths below 8 only for gray and palette, 16 not
  // for palette. The name becomes the file name.
  const png_seed seeds[] = {
      {"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"gray2", PNG_COLOR_TYPE_GRAY, 2, false, false},
      {"gray4", PNG_COLOR_TYPE_GRAY, 4, false, false},
      {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"gray16", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"gray8_trns", PNG_COLOR_TYPE_GRAY, 8, true, false},
      {"gray2_trns", PNG_COLOR_TYPE_GRAY, 2, true, false},
      {"gray_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"gray_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"palette2_trns", PNG_COLOR_TYPE_PALETTE, 2, true, false},
      {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
      {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
      {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true, false},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true, false},
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"gray4_interlaced", PNG_COLOR_TYPE_GRAY, 4, false, true},
  };
  for (const png_seed& s : seeds) write_png_seed(dir + "/" + s.name + ".png", s);
}

// ---- TIFF ----

struct tiff_seed {
  const char* name;
  int samples;  // 1 gray, 3 RGB, 4 RGBA
  int bits;     // 1, 8 or 16
  int photometric;
  int orientation;
  int compression;
  // True for 16 x 16 tiles, false for strips of 4 rows.
  bool tiled;
  // Writes a colour map of 256 entries, which fits 8-bit samples and needs PHOTOMETRIC_PALETTE.
  bool palette;
};

void write_tiff_seed(const std::string& path, const tiff_seed& s) {
  const int width = 20, height = 18;  // not a multiple of the 16 x 16 tiles
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) fail("cannot create " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
  // RGB accounts for three samples, so the fourth has to be declared as an extra one, here alpha
  // that is not premultiplied.
  if (s.samples == 4) {
    const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (s.palette) {
    std::vector<std::uint16_t> r(256), g(256), b(256);
    for (int k = 0; k < 256; ++k) {
      // Colour map entries have 16 bits; a factor of 257 stretches 0 .. 255 over the full range,
      // as 255 * 257 = 65535.
      r[k] = static_cast<std::uint16_t>(k * 257);
      g[k] = static_cast<std::uint16_t>((255 - k) * 257);
      b[k] = static_cast<std::uint16_t>((k * 3 % 256) * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (s.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
  } else {
    // The 18 rows make five strips, the last with only 2 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  }
  const unsigned max = s.bits == 16 ? 65535 : (1u << s.bits) - 1;
  // Appends the samples of one pixel, interleaved, one or two bytes each. 1-bit images do not come
  // through here, since row_bytes packs them itself.
  auto pixel_bytes = [&](int x, int y, std::vector<std::uint8_t>* out) {
    for (int c = 0; c < s.samples; ++c) {
      const unsigned v = sample(x, y, c, max);
      if (s.bits == 16) {
        const std::uint16_t v16 = static_cast<std::uint16_t>(v);
        std::uint8_t b[2];
        std::memcpy(b, &v16, 2);  // native order, as libtiff expects
        out->push_back(b[0]);
        out->push_back(b[1]);
      } else {
        out->push_back(static_cast<std::uint8_t>(v));
      }
    }
  };
  // A row of 1-bit samples packs 8 pixels a byte, first pixel in the high bit.
  auto row_bytes = [&](int y, int x0, int count) {
    std::vector<std::uint8_t> row;
    if (s.bits == 1) {
      // Rounds up to whole bytes: 20 pixels need (20 + 7) / 8 = 3. Pixel 10 then sets 0x80 >> 2 =
      // 0x20 in byte 1.
      row.assign((count + 7) / 8, 0);
      for (int x = 0; x < count; ++x) {
        if (x0 + x < width && sample(x0 + x, y, 0, 1) != 0) row[x / 8] |= 0x80 >> (x % 8);
      }
    } else {
      for (int x = 0; x < count; ++x) pixel_bytes(x0 + x < width ? x0 + x : 0, y, &row);
    }
    return row;
  };
  if (s.tiled) {
    const tmsize_t tile_size = TIFFTileSize(tif);
    // Tiles start at 0 and 16 in both directions, four in all. The one at tx = 16 has 4 real
    // columns and 12 of padding; those at ty = 16 have 2 real rows, and row 0 fills the rest.
    for (int ty = 0; ty < height; ty += 16) {
      for (int tx = 0; tx < width; tx += 16) {
        std::vector<std::uint8_t> tile;
        for (int y = ty; y < ty + 16; ++y) {
          std::vector<std::uint8_t> row = row_bytes(y < height ? y : 0, tx, 16);
          tile.insert(tile.end(), row.begin(), row.end());
        }
        // Makes the buffer exactly the size libtiff reads for a tile, for example 16 * 16 * 3 =
        // 768 bytes for 8-bit RGB.
        tile.resize(static_cast<std::size_t>(tile_size));
        if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) fail("cannot write " + path);
      }
    }
  } else {
    // Rows go out in ascending order, which compressed strips require: their encoders cannot step
    // back.
    for (int y = 0; y < height; ++y) {
      std::vector<std::uint8_t> row = row_bytes(y, 0, width);
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) fail("cannot write " + path);
    }
  }
  // Closing also flushes pending data and writes the directory that holds the tags, so the file is
  // not complete before it.
  TIFFClose(tif);
}

void write_tiff_seeds(const std::string& dir) {
  const tiff_seed seeds[] = {
      {"gray8", 1, 8, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, COMPRESSION_NONE, false, false},
      {"gray16", 1, 16, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, COMPRESSION_NONE, false,
       false},
      {"bilevel_miniswhite", 1, 1, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT,
       COMPRESSION_PACKBITS, false, false},
      {"palette8", 1, 8, PHOTOMETRIC_PALETTE, ORIENTATION_TOPLEFT, COMPRESSION_NONE, false, true},
      {"rgb8", 3, 8, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, COMPRESSION_NONE, false, false},
      {"rgb16", 3, 16, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, COMPRESSION_NONE, false, false},
      {"rgba8", 4, 8, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, COMPRESSION_NONE, false, false},
      {"rgb8_bottomleft", 3, 8, PHOTOMETRIC_RGB, ORIENTATION_BOTLEFT, COMPRESSION_NONE, false,
       false},
      {"gray8_bottomleft", 1, 8, PHOTOMETRIC_MINISBLACK, ORIENTATION_BOTLEFT, COMPRESSION_NONE,
       false, false},
      {"rgb8_tiled", 3, 8, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, COMPRESSION_NONE, true, false},
      {"rgba8_tiled_lzw", 4, 8, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, COMPRESSION_LZW, true, false},
      {"rgb8_lzw", 3, 8, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, COMPRESSION_LZW, false, false},
      {"gray8_deflate", 1, 8, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT,
       COMPRESSION_ADOBE_DEFLATE, false, false},
      {"rgb8_deflate_bottomleft", 3, 8, PHOTOMETRIC_RGB, ORIENTATION_BOTLEFT,
       COMPRESSION_ADOBE_DEFLATE, false, false},
  };
  for (const tiff_seed& s : seeds) write_tiff_seed(dir + "/" + s.name + ".tif", s);
}

// ---- JPEG ----

struct jpeg_seed {
  const char* name;
  int components;  // 1 gray, 3 colour
  bool progressive;
  int h_sampling;  // luma sampling factors: 2 x 2 is 4:2:0, 1 x 1 is 4:4:4
  // MCU rows between restart markers; 0 leaves restarts off.
  int restart_rows;
};

void write_jpeg_seed(const std::string& path, const jpeg_seed& s) {
  // With 2 x 2 sampling an MCU covers 16 x 16 pixels, so the image takes 2 x 1 of them; with 8 x 8
  // MCUs it takes 3 x 2.
  const int width = 19, height = 13;  // partial MCUs at the right and bottom
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot create " + path);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // Set before jpeg_create_compress, which already reports its errors through it.
  cinfo.err = jpeg_std_error(&jerr);  // standard error exit: a failure ends the generator
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, set above, and overwrite the other compression
  // settings. Quality, sampling, restarts and progression therefore follow this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  if (s.components == 3) {
    // One factor serves both directions, and only the first component, luma, is changed. Chroma
    // keeps the default of 1 x 1, so a factor of 2 halves its resolution each way.
    cinfo.comp_info[0].h_samp_factor = s.h_sampling;
    cinfo.comp_info[0].v_samp_factor = s.h_sampling;
  }
  cinfo.restart_in_rows = s.restart_rows;
  if (s.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * s.components);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and gives the row to
  // build.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < s.components; ++c) {
        row[static_cast<std::size_t>(x) * s.components + c] =
            static_cast<JSAMPLE>(sample(x, y, c, 255));
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Writes out what is still buffered and the end marker, so it has to come before f is closed.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

void write_jpeg_seeds(const std::string& dir) {
  const jpeg_seed seeds[] = {
      {"gray", 1, false, 1, 0},
      {"rgb_420", 3, false, 2, 0},
      {"rgb_444", 3, false, 1, 0},
      {"rgb_restart", 3, false, 2, 1},
      {"gray_progressive", 1, true, 1, 0},
      {"rgb_progressive", 3, true, 2, 0},
  };
  for (const jpeg_seed& s : seeds) write_jpeg_seed(dir + "/" + s.name + ".jpg", s);
}

// ---- Disparity maps ----

// A PFM file: the header, then the samples (as stored: bottom row first) as float32 in the
// given byte order.
void write_pfm_seed(const std::string& path, const std::string& header,
                    const std::vector<float>& samples, bool little_endian) {
  // The header is copied as it stands. Nothing here compares it with the samples, so the caller
  // must match its size and the sign of its scale to the data.
  std::string bytes = header;
  for (float v : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 4; ++k) {
      // 1.5f has the bits 0x3FC00000: little-endian gives 00 00 C0 3F, big-endian 3F C0 00 00. The
      // shifts make the result independent of the host's byte order.
      const int shift = little_endian ? 8 * k : 8 * (3 - k);
      bytes.push_back(static_cast<char>(bits >> shift));
    }
  }
  write_file(path, bytes);
}

// PFM maps of both kinds and byte orders with unknown values, and the PNG maps that the
// disparity reader takes (8 or 16 bits, no palette; a stored 0 is unknown).
void write_disparity_map_seeds(const std::string& dir) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct pfm_seed {
    const char* name;
    const char* header;
    std::vector<float> samples;
    bool little_endian;
  };
  // Each list holds width * height samples, three times that for PF: 2 x 2 in colour gives 12. A
  // negative scale in the header means little-endian and must agree with the last field. The last
  // entry mixes spaces, a tab and line ends between its header fields, and a single space precedes
  // its samples.
  const pfm_seed pfm_seeds[] = {
      {"gray_little", "Pf\n3 2\n-1\n", {1.5f, -2, inf, 0, 40, 0.25f}, true},
      {"gray_big", "Pf\n2 3\n1.0\n", {7, inf, -inf, 3.5f, 12, nan}, false},
      {"color_little", "PF\n2 2\n-1\n", {1, 2, 3, inf, 0, 0, -5, 1, 1, 250, 9, 9}, true},
      {"color_big", "PF\n1 2\n0.5\n", {inf, 1, 2, 64, 3, 4}, false},
      {"odd_spacing", "Pf \t 4\r\n\n1  -0.003 ", {2, inf, 8, -1}, true},
  };
  for (const pfm_seed& s : pfm_seeds) {
    write_pfm_seed(dir + "/" + s.name + ".pfm", s.header, s.samples, s.little_endian);
  }
  // The pattern is 0 at x = y = c = 0, so the top left pixel of the gray maps is a stored 0, the
  // unknown value.
  const png_seed png_seeds[] = {
      {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"gray16", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"gray_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"gray16_interlaced", PNG_COLOR_TYPE_GRAY, 16, false, true},
  };
  for (const png_seed& s : png_seeds) write_png_seed(dir + "/" + s.name + ".png", s);
}

// ---- Parameter files ----

void write_parameter_seeds(const std::string& tolvane_dir, const std::string& quirel_dir) {
  // A full file has sixteen values: two images, two range bounds, four output names and eight
  // numbers. The two files that follow keep this order and vary only the layout and the way
  // numbers are spelled.
  write_file(tolvane_dir + "/example.txt",
             "left.png\nright.png\n0\n32\nout/disp1.png\nout/disp2.png\nout/occ1.png\n"
             "out/occ2.png\n4\n0.9\n7\n2\n0\n9\n9\n25.5\n");
  write_file(tolvane_dir + "/one_line.txt",
             "l.tif r.tif -5 5 d1.tif d2.tif o1.tif o2.tif 0 1e-3 7.0 2.0 1 2 9.0 25.50");
  // Mixes tabs, spaces and CRLF line ends, with numbers that have no leading digit, a capital
  // exponent, a hexadecimal prefix, a minus sign or the word inf.
  write_file(tolvane_dir + "/tabs_crlf.txt",
             "l.jpg\tr.jpg\r\n-2\t3\r\nd1.jpg d2.jpg\r\no1.png o2.png\r\n1 .5 1E1 0x10 0 0 "
             "-1 inf\r\n");
  // Stops after the third value, so that the corpus also holds a file that ends early.
  write_file(tolvane_dir + "/short.txt", "left.png right.png 0");
  // The quirel files have six values: two names, three numbers and a last name.
  write_file(quirel_dir + "/example.txt", "left.png\nout/disp1.png\n4\n4\n12\nout/smooth.png\n");
  write_file(quirel_dir + "/one_line.txt", "ref.tif disp.tif 0 1e-3 25.50 out.TIFF");
  // Covers an explicit plus sign, a negative number with an exponent, and nan.
  write_file(quirel_dir + "/odd_numbers.txt", "a.png b.png +7 -2.5e+0 nan c.png\n");
}

}  // namespace

// Exit status 2 means wrong usage, 1 a failure reported by fail, and 0 that the steps below ran to
// their end.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <dir>\n");
    return 2;
  }
  const std::string root = argv[1];
  // The root comes before its subdirectories, which cannot be created without it; its own parent
  // must already exist.
  make_dir(root);
  const std::string png = root + "/png", tiff = root + "/tiff", jpeg = root + "/jpeg";
  const std::string disparity_maps = root + "/disparity_maps";
  const std::string tolvane = root + "/tolvane_parameters", quirel = root + "/quirel_parameters";
  // The directories have to exist before the writers run, since those only open files in them.
  // Seeds of the same name from an earlier run are overwritten, and other files stay.
  for (const std::string& dir : {png, tiff, jpeg, disparity_maps, tolvane, quirel}) make_dir(dir);
  write_png_seeds(png);
  write_tiff_seeds(tiff);
  write_jpeg_seeds(jpeg);
  write_disparity_map_seeds(disparity_maps);
  write_parameter_seeds(tolvane, quirel);
  return 0;
}
