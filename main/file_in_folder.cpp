// A file name inside a folder.
#include <string>

#include "main/image_pair_run.h"

std::string file_in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}
