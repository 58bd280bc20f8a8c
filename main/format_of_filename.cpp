// The image format that the extension of a file name selects.
#include <cstring>

#include "main/image_io.h"

image_format format_of_filename(const char* filename) {
  // The extension follows the last dot of the whole name, directories included.
  const char* dot = std::strrchr(filename, '.');
  if (dot == nullptr) return image_format::none;
  const char* extension = dot + 1;

  struct entry {
    const char* extension;
    image_format format;
  };
  // Compared whole and case-sensitively; the first match decides.
  static constexpr entry table[] = {{"tiff", image_format::tiff}, {"TIFF", image_format::tiff},
                                    {"tif", image_format::tiff},  {"TIF", image_format::tiff},
                                    {"png", image_format::png},   {"PNG", image_format::png},
                                    {"jpeg", image_format::jpeg}, {"JPEG", image_format::jpeg},
                                    {"jpg", image_format::jpeg},  {"JPG", image_format::jpeg}};
  for (const entry& e : table) {
    if (std::strcmp(extension, e.extension) == 0) return e.format;
  }
  return image_format::none;
}
