// Creates the output folder of a run and its parents.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "main/image_pair_run.h"

// Makes folder and its missing parents, and returns true only if a directory then stands there. An
// empty name means the current folder and needs no work.
bool make_output_folder(const std::string& folder) {
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    std::printf("Error: cannot create the folder %s: %s\n", folder.c_str(),
                error ? error.message().c_str() : "a file of that name exists");
    return false;
  }
  return true;
}
