#!/usr/bin/env bash
# Makes the README's point-cloud picture, examples/pictures/point_cloud.png: the library matches
# a Middlebury 2014 quarter-size scene (default Teddy) over its calib.txt's disparities
# 0 .. ndisp - 1 with the programs' default parameters, as tolvane does; the left image's
# consistent pixels become coloured points through the scene's calibration (points(), in
# millimetres), written as a PLY file; render_point_cloud draws them seen from 20 degrees to the
# right and 15 above the camera. The scene is read from STEREO_DATA (default
# ../shared/data/middlebury2014Q beside the repository) and never copied; the PLY file goes to a
# temporary directory that is removed. Builds render_point_cloud and the Python module in
# BUILD_DIR (default build/, Release) first; the module needs pybind11-dev, python3-dev and
# python3-numpy.
#
#   tools/make_point_cloud_picture.sh [SCENE [PICTURE]]
#
# Exits with 77, saying why, when the scene is not there.
set -euo pipefail
cd "$(dirname "$0")/.."
scene_name=${1:-Teddy}
picture=${2:-examples/pictures/point_cloud.png}
scene=${STEREO_DATA:-../shared/data/middlebury2014Q}/$scene_name
build=${BUILD_DIR:-build}
for file in im0.png im1.png calib.txt; do
  if [[ ! -f $scene/$file ]]; then
    echo "$scene/$file not found: no scene to draw"
    exit 77
  fi
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target render_point_cloud >/dev/null
if ! cmake --build "$build" -j4 --target stereo_toolkit_python >/dev/null 2>&1; then
  echo "the Python module was not built: install pybind11-dev, python3-dev and python3-numpy"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PYTHONPATH=$build/python /usr/bin/python3 - "$scene" "$work/points.ply" <<'PY'
import sys
import stereo_toolkit as st

scene, ply = sys.argv[1], sys.argv[2]
left, right = st.load_rgb(f"{scene}/im0.png"), st.load_rgb(f"{scene}/im1.png")
calib = st.read_calibration(f"{scene}/calib.txt")
result = st.match(left, right, min_disparity=0, max_disparity=calib.ndisp - 1)
xyz, rgb = st.points(result.left_disparity, left, calib, result.left_occlusion)
st.write_ply(ply, xyz, rgb)
print(f"{scene}: {len(xyz)} consistent points of {left.shape[0] * left.shape[1]}")
PY
"$build/render_point_cloud" --yaw 20 --pitch 15 --size 480x360 --splat 2 "$work/points.ply" \
  "$picture"
