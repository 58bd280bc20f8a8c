// The names in a folder, sorted.
#include "util/folder_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "util/image_error.h"

// Collects entry names through the error_code forms of the iterator, so a failure partway through
// ends the loop and throws instead of returning a partial list; directory order is unspecified,
// hence the sort.
std::vector<std::string> folder_names(const std::string& dir) {
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  std::vector<std::string> names;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) throw image_error("cannot read folder " + dir + ": " + error.message());
  std::sort(names.begin(), names.end());
  return names;
}
