// tolvane --dataset DIR: every scene of a Middlebury or KITTI folder matched in one run, each
// result written under the name its evaluation reads.
#ifndef MAIN_DATASET_RUN_H
#define MAIN_DATASET_RUN_H

#include <string>
#include <vector>

#include "main/command_line.h"

// One scene of a dataset folder: its images, its calibration and the files its run writes.
struct dataset_scene {
  std::string name;  // the scene's folder (Middlebury) or the pair's stem (KITTI)
  std::string image1, image2;
  std::string calib;      // SCENE/calib.txt; empty for KITTI
  std::string disparity;  // SCENE/disp0NAME.pfm, or disp_0/STEM.png (16-bit, x 256)
  std::string time;       // SCENE/timeNAME.txt; empty for KITTI
};

// The scenes of dir, sorted by name: for a folder with image_2/ the KITTI pairs
// image_2/*_10.png (image_3/ holds their right images, disp_0/ gets their maps) and *kitti is
// set; otherwise every subfolder holding im0.png, im1.png or calib.txt is a Middlebury scene,
// its files named with `name`. Throws image_error when dir cannot be read or holds no scene.
std::vector<dataset_scene> find_dataset_scenes(const std::string& dir, const std::string& name,
                                               bool* kitti);

// Runs every scene of options.dataset on one pool, one after another, with the named options
// of the two-image form. Prints a line per scene ("SCENE: range MIN MAX, S.SSS s") on standard
// output and, on a terminal, the scenes done and the time left on standard error. A scene that
// fails is named on standard error and the others still run. Returns 0 when every scene ran,
// 1 after a failed scene or an unreadable folder, 2 for a --name the layout does not take.
int run_dataset(const command_line& options);

#endif  // MAIN_DATASET_RUN_H
