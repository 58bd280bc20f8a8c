// Reads a colour or grayscale JPEG file into an RGB image array, or into packed colours, with
// libjpeg's messages printed on standard error or kept from it.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// jpeglib.h uses FILE and size_t without including their headers: it must follow <cstdio>.
#include <jpeglib.h>

#include "jpeg/jpeg_io.h"
#include "util/c_array.h"
#include "util/file_closer.h"
#include "util/page_memory.h"
#include "util/image_error.h"
#include "util/image_memory.h"
#include "util/image_size.h"

namespace {

struct my_error_mgr {
  struct jpeg_error_mgr pub;  // first, so that the address of pub is that of the record
  jmp_buf setjmp_buffer;
  bool* spoke;            // a read that keeps libjpeg's messages: set when there was one
  std::string* messages;  // or where each goes, as the line libjpeg would have printed
};
using my_error_ptr = my_error_mgr*;

// libjpeg's error exit for the reader: print libjpeg's message, return to the reader.
void my_error_exit(j_common_ptr cinfo) {
  my_error_ptr myerr = reinterpret_cast<my_error_ptr>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(myerr->setjmp_buffer, 1);  // NOLINT(cert-err52-cpp): libjpeg's error return
}

// libjpeg's message (a warning, or the error before my_error_exit returns), kept instead of
// printed.
void note_message(j_common_ptr cinfo) {
  my_error_ptr myerr = reinterpret_cast<my_error_ptr>(cinfo->err);
  if (myerr->spoke != nullptr) *myerr->spoke = true;
  if (myerr->messages == nullptr) return;
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  try {
    *myerr->messages += std::string(buffer) + "\n";
  } catch (...) {
    // Out of memory: the message is lost, the read goes on (nothing may unwind through libjpeg).
  }
}

// Where a read's messages go: standard error when both are null; see my_error_mgr.
struct message_sink {
  bool* spoke = nullptr;
  std::string* messages = nullptr;
};

// libjpeg's decompression object and its error manager; the object is destroyed with them
// (destroying an object that was never created does nothing).
struct jpeg_reader {
  jpeg_decompress_struct cinfo{};
  my_error_mgr jerr{};
  jpeg_reader() = default;
  jpeg_reader(const jpeg_reader&) = delete;
  jpeg_reader& operator=(const jpeg_reader&) = delete;
  ~jpeg_reader() { jpeg_destroy_decompress(&cinfo); }
};

// Where a read leaves the image: an RGB image array (image), or packed colours (colours) of at
// most max_pixels pixels.
struct jpeg_target {
  c_array<int>* image = nullptr;
  c_array<std::uint32_t>* colors = nullptr;
  std::uint64_t max_pixels = 0;
};

// Every libjpeg call of the read; sink: where a read that keeps libjpeg's messages puts them.
// The locals are plain values and the owners live in the caller, so the longjmp of
// my_error_exit back to here skips no destructor.
void decode(jpeg_reader* reader, std::FILE* infile, const char* filename, const jpeg_target& to,
            const message_sink& sink, int* pwidth, int* pheight) {
  j_decompress_ptr cinfo = &reader->cinfo;
  cinfo->err = jpeg_std_error(&reader->jerr.pub);
  reader->jerr.pub.error_exit = my_error_exit;
  if (sink.spoke != nullptr || sink.messages != nullptr) {
    reader->jerr.spoke = sink.spoke;
    reader->jerr.messages = sink.messages;
    reader->jerr.pub.output_message = note_message;
  }
  if (setjmp(reader->jerr.setjmp_buffer)) {  // NOLINT(cert-err52-cpp): libjpeg's error return
    // my_error_exit has printed libjpeg's message on standard error, or kept it.
    throw image_error(std::string("cannot decode JPEG file ") + filename);
  }
  jpeg_create_decompress(cinfo);
  jpeg_stdio_src(cinfo, infile);
  jpeg_read_header(cinfo, TRUE);
  check_image_size(filename, cinfo->image_width, cinfo->image_height);
  if (to.colors != nullptr &&
      static_cast<std::uint64_t>(cinfo->image_width) * cinfo->image_height > to.max_pixels) {
    throw image_error(std::string(filename) + " is larger than this read allows");
  }
  // The RGB image array (12 bytes a pixel), libjpeg's coefficient buffers for a progressive
  // file (up to 6 bytes) and the array of a gray read (4 bytes, after the buffers are gone).
  check_image_memory(filename, cinfo->image_width, cinfo->image_height, 18);
  // libjpeg keeps its own buffers within the same limit: beyond it, having no backing store,
  // it reports an error.
  cinfo->mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(memory_limit_bytes(), LONG_MAX));
  // Colour (YCbCr or RGB) files decode to three components, grayscale files to one, which is
  // delivered in red, green and blue alike. CMYK and YCCK files would need a colour conversion
  // that libjpeg does not make.
  if (cinfo->num_components == 4) {
    throw image_error(std::string(filename) +
                      " has 4 colour components (CMYK/YCCK), which is not supported");
  }
  if (cinfo->num_components != 1 && cinfo->num_components != 3) {
    throw image_error(std::string(filename) + " has " + std::to_string(cinfo->num_components) +
                      " colour components, which is not supported");
  }

  jpeg_start_decompress(cinfo);
  const int components = cinfo->output_components;
  if (components != 1 && components != 3) {
    throw image_error(std::string(filename) + " has " + std::to_string(components) +
                      " colour components, which is not supported");
  }
  const JDIMENSION row_stride = cinfo->output_width * static_cast<JDIMENSION>(components);
  JSAMPARRAY buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                  JPOOL_IMAGE, row_stride, 1);
  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);
  if (to.colors != nullptr) {
    to.colors->reset(
        static_cast<std::uint32_t*>(alloc_image_buffer(elems(width, height) * 4, true)));
  } else {
    to.image->reset(
        static_cast<int*>(alloc_image_buffer(elems(width, height, 3) * sizeof(int), true)));
  }
  if (to.colors != nullptr ? !*to.colors : !*to.image) {
    throw image_error(std::string("out of memory reading ") + filename + " (" +
                      std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    const std::size_t i = cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, buffer, 1);
    const JSAMPLE* row = buffer[0];
    const std::size_t c1 = components == 3 ? 1 : 0, c2 = components == 3 ? 2 : 0;
    if (to.colors != nullptr) {
      std::uint32_t* out = to.colors->get() + i * static_cast<std::size_t>(width);
      for (std::size_t j = 0; j < static_cast<std::size_t>(width); ++j) {
        const JSAMPLE* sample = row + static_cast<std::size_t>(components) * j;
        out[j] = std::uint32_t{sample[0]} | std::uint32_t{sample[c1]} << 8 |
                 std::uint32_t{sample[c2]} << 16;
      }
      continue;
    }
    int* out = to.image->get() + 3 * i * static_cast<std::size_t>(width);
    for (std::size_t j = 0; j < static_cast<std::size_t>(width); ++j) {
      const JSAMPLE* sample = row + static_cast<std::size_t>(components) * j;
      out[3 * j] = sample[0];
      out[3 * j + 1] = sample[c1];
      out[3 * j + 2] = sample[c2];
    }
  }
  jpeg_finish_decompress(cinfo);
  *pwidth = width;
  *pheight = height;
}

}  // namespace

void read_jpeg_into_rgb_image_arr(char* filename, int* pw, int* ph, int** pimage_arr) {
  read_jpeg_into_rgb_image_arr_keeping_messages(filename, pw, ph, pimage_arr, nullptr);
}

void read_jpeg_into_rgb_image_arr_keeping_messages(const char* filename, int* pw, int* ph,
                                                   int** pimage_arr, std::string* pmessages) {
  unique_file infile(std::fopen(filename, "rb"));
  if (!infile) {
    const int error = errno;
    const std::string cannot_open = std::string("can't open ") + filename + "\n";
    if (pmessages != nullptr) {
      *pmessages += cannot_open;
    } else {
      std::fputs(cannot_open.c_str(), stderr);
    }
    throw image_error(std::string("cannot open input file ") + filename + ": " +
                      std::strerror(error));
  }

  c_array<int> image;
  int width = 0;
  int height = 0;
  {
    jpeg_reader reader;
    jpeg_target to;
    to.image = &image;
    message_sink sink;
    sink.messages = pmessages;
    decode(&reader, infile.get(), filename, to, sink, &width, &height);
  }
  infile.reset();

  *pw = width;
  *ph = height;
  *pimage_arr = image.release();
}

void read_jpeg_into_packed_rgb_noting_messages(const char* filename, int* pw, int* ph,
                                               std::uint32_t** ppacked, bool* pspoke,
                                               std::uint64_t max_pixels) {
  unique_file infile(std::fopen(filename, "rb"));
  if (!infile) {
    const int error = errno;
    *pspoke = true;
    throw image_error(std::string("cannot open input file ") + filename + ": " +
                      std::strerror(error));
  }
  c_array<std::uint32_t> colors;
  int width = 0;
  int height = 0;
  {
    jpeg_reader reader;
    jpeg_target to;
    to.colors = &colors;
    to.max_pixels = max_pixels;
    message_sink sink;
    sink.spoke = pspoke;
    decode(&reader, infile.get(), filename, to, sink, &width, &height);
  }
  infile.reset();
  *pw = width;
  *ph = height;
  *ppacked = colors.release();
}
