// Finds the layout of a dataset folder (Middlebury or KITTI) and lists its pairs.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "evaluation/evaluation.h"
#include "util/folder_names.h"
#include "util/image_error.h"

namespace {

namespace fs = std::filesystem;

// dir and name joined by one slash.
std::string join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool is_directory(const std::string& path) {
  // With an error_code, a path that cannot be examined counts as false instead of throwing.
  std::error_code error;
  return fs::is_directory(path, error);
}

bool is_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

dataset_layout find_dataset_pairs(const char* dir, const char* result,
                                  std::vector<dataset_pair>* ppairs) {
  const std::string root = dir;
  const std::vector<std::string> names = folder_names(root);
  std::vector<dataset_pair> middlebury;
  for (const std::string& name : names) {
    const std::string scene = join(root, name);
    if (!is_directory(scene) || !is_file(join(scene, "disp0GT.pfm"))) continue;
    // For root data, scene a and result "_x", the estimate is data/a/disp0_x.pfm.
    middlebury.push_back({name, join(scene, std::string("disp0") + result + ".pfm"),
                          join(scene, "disp0GT.pfm"), "", join(scene, "mask0nocc.png")});
  }
  const std::string noc = join(root, "disp_noc_0");
  const bool kitti = is_directory(noc);
  // Both layouts are looked for before one is chosen, so a mixed folder is refused instead of
  // being scored by whichever was found first.
  if (kitti && !middlebury.empty()) {
    throw image_error(root + ": the folder holds both a Middlebury layout (" +
                      join(middlebury[0].name, "disp0GT.pfm") + ") and a KITTI layout (" +
                      "disp_noc_0/); score one at a time");
  }
  if (!kitti) {
    if (middlebury.empty()) {
      throw image_error(root +
                        ": not a dataset folder (neither NAME/disp0GT.pfm of the Middlebury "
                        "layout nor disp_noc_0/ of the KITTI layout is in it)");
    }
    *ppairs = std::move(middlebury);
    return dataset_layout::middlebury;
  }
  std::vector<dataset_pair> pairs;
  for (const std::string& file : folder_names(noc)) {
    // The size test comes first: it keeps size() - 4 from wrapping around for short names, and it
    // rejects a file called just ".png", which would give a pair without a name.
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".png") != 0 ||
        !is_file(join(noc, file))) {
      continue;
    }
    const std::size_t stem = file.size() - 4;
    // The three folders share file names: 7.png gives the pair "7" with disp_0/7.png,
    // disp_noc_0/7.png and disp_occ_0/7.png.
    pairs.push_back({file.substr(0, stem), join(join(root, "disp_0"), file), join(noc, file),
                     join(join(root, "disp_occ_0"), file), ""});
  }
  // *ppairs is assigned only after the last check, so the caller's list is unchanged when this
  // function throws.
  if (pairs.empty()) throw image_error(noc + ": no .png ground truth in the KITTI folder");
  *ppairs = std::move(pairs);
  return dataset_layout::kitti;
}
