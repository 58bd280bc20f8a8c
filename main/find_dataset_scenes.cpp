// Lists the scenes of a Middlebury or KITTI dataset folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "main/dataset_run.h"
#include "main/image_pair_run.h"
#include "util/folder_names.h"
#include "util/image_error.h"

namespace {

namespace fs = std::filesystem;

// Decides the layout of a dataset folder by whether image_2 is a directory in it, then builds each
// scene's paths from the names listed. File tests go through an error_code, so a path that cannot
// be examined counts as absent instead of throwing. A layout that yields no scene ends in
// image_error.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool ends_with(const std::string& s, const std::string& end) {
  // The strict > wants something before the ending: "_10.png" alone does not match, "7_10.png"
  // does.
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<dataset_scene> find_dataset_scenes(const std::string& dir, const std::string& name,
                                               bool* kitti) {
  std::vector<dataset_scene> scenes;
  const std::string left = file_in_folder(dir, "image_2");
  std::error_code error;
  *kitti = fs::is_directory(left, error);
  if (*kitti) {
    const std::string right = file_in_folder(dir, "image_3");
    const std::string maps = file_in_folder(dir, "disp_0");
    for (const std::string& file : folder_names(left)) {
      // The first frame of each pair; the frames after it (_11) have no ground truth.
      if (!ends_with(file, "_10.png")) continue;
      // Drops the four characters of ".png": "000000_10.png" gives the scene name "000000_10".
      const std::string stem = file.substr(0, file.size() - 4);
      scenes.push_back({stem, file_in_folder(left, file), file_in_folder(right, file), "",
                        file_in_folder(maps, file), ""});
    }
    // A folder with image_2 is never tried as Middlebury, even when no pair is found.
    if (scenes.empty()) throw image_error(left + ": no *_10.png left image in the KITTI folder");
    return scenes;
  }
  for (const std::string& entry : folder_names(dir)) {
    const std::string scene = file_in_folder(dir, entry);
    if (!fs::is_directory(scene, error)) continue;
    const std::string im0 = file_in_folder(scene, "im0.png"),
                      im1 = file_in_folder(scene, "im1.png");
    const std::string calib = file_in_folder(scene, "calib.txt");
    // One of the three is enough, so a scene lacking an image is still listed and its absence
    // shows up in the run.
    if (!exists(im0) && !exists(im1) && !exists(calib)) continue;
    scenes.push_back({entry, im0, im1, calib, file_in_folder(scene, "disp0" + name + ".pfm"),
                      file_in_folder(scene, "time" + name + ".txt")});
  }
  if (scenes.empty()) {
    throw image_error(dir +
                      ": not a dataset folder (neither SCENE/im0.png of the Middlebury layout nor "
                      "image_2/ of the KITTI layout is in it)");
  }
  return scenes;
}
