// Writes an RGB image array as a baseline JPEG file of quality 85 (low eight bits of each sample).
#include <cerrno>
#include <csetjmp>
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
#include "util/image_error.h"
#include "util/image_size.h"

namespace {

struct writer_error_mgr {
  struct jpeg_error_mgr pub;  // first, so that the address of pub is that of the record
  jmp_buf setjmp_buffer;
};

// libjpeg's error exit for the writer: print libjpeg's message, return to the writer instead
// of ending the process.
void writer_error_exit(j_common_ptr cinfo) {
  writer_error_mgr* err = reinterpret_cast<writer_error_mgr*>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(err->setjmp_buffer, 1);  // NOLINT(cert-err52-cpp): libjpeg's error return
}

// libjpeg's compression object and its error manager; the object is destroyed with them
// (destroying an object that was never created does nothing).
struct jpeg_writer {
  jpeg_compress_struct cinfo{};
  writer_error_mgr jerr{};
  jpeg_writer() = default;
  jpeg_writer(const jpeg_writer&) = delete;
  jpeg_writer& operator=(const jpeg_writer&) = delete;
  ~jpeg_writer() { jpeg_destroy_compress(&cinfo); }
};

// Every libjpeg call of the write. The locals are plain values and the owners live in the
// caller, so the longjmp of writer_error_exit back to here skips no destructor.
void encode(jpeg_writer* writer, unique_file* outfile,
            const char* filename, int width, int height, const int* image_arr, JSAMPLE* row) {
  const int quality = 85;
  j_compress_ptr cinfo = &writer->cinfo;
  cinfo->err = jpeg_std_error(&writer->jerr.pub);
  writer->jerr.pub.error_exit = writer_error_exit;
  if (setjmp(writer->jerr.setjmp_buffer)) {  // NOLINT(cert-err52-cpp): libjpeg's error return
    // writer_error_exit has printed libjpeg's message on standard error.
    throw image_error(std::string("cannot write JPEG file ") + filename);
  }
  // The compression object exists before the file is opened.
  jpeg_create_compress(cinfo);
  outfile->reset(std::fopen(filename, "wb"));
  if (!*outfile) {
    const int error = errno;
    std::fprintf(stderr, "can't open %s\n", filename);
    throw image_error(std::string("cannot create output file ") + filename + ": " +
                      std::strerror(error));
  }
  jpeg_stdio_dest(cinfo, outfile->get());

  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // The defaults depend on the input colour space set above.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);

  JSAMPROW row_pointer[1] = {row};
  while (cinfo->next_scanline < cinfo->image_height) {
    const std::size_t i = cinfo->next_scanline;
    const int* in = image_arr + 3 * i * static_cast<std::size_t>(width);
    for (std::size_t k = 0; k < elems(width, 1, 3); ++k) row[k] = static_cast<JSAMPLE>(in[k]);
    if (jpeg_write_scanlines(cinfo, row_pointer, 1) != 1) {
      throw image_error(std::string("cannot write JPEG file ") + filename);
    }
  }
  jpeg_finish_compress(cinfo);
}

}  // namespace

void write_rgb_image_arr_into_jpeg(char* filename, int width, int height, int* image_arr) {
  check_image_size(filename, width, height);
  const std::size_t row_stride = elems(width, 1, 3);
  c_array<JSAMPLE> row(static_cast<JSAMPLE*>(std::calloc(row_stride, sizeof(JSAMPLE))));
  if (!row) {
    throw image_error(std::string("out of memory writing ") + filename + " (" +
                      std::to_string(width) + " x " + std::to_string(height) + ")");
  }

  unique_file outfile;
  {
    jpeg_writer writer;
    encode(&writer, &outfile, filename, width, height, image_arr, row.get());
    row.reset();
    // A full disk may show only when the last buffered bytes are flushed.
    std::FILE* f = outfile.release();
    const bool write_failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || write_failed) {
      throw image_error(std::string("cannot write JPEG file ") + filename);
    }
  }
}
