// The names in a folder, as the dataset modes list their scenes.
#ifndef UTIL_FOLDER_NAMES_H
#define UTIL_FOLDER_NAMES_H

#include <string>
#include <vector>

// The names in the folder dir, sorted by byte order; throws image_error when it cannot be read.
std::vector<std::string> folder_names(const std::string& dir);

#endif  // UTIL_FOLDER_NAMES_H
