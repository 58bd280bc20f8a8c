#!/usr/bin/env bash
# Writes a small real stereo pair into DIRECTORY: a WIDTH x HEIGHT crop (default 160 x 120) of the
# same window of both quarter-size images of Middlebury's ArtL (disparities 0 to 63), as im0.png
# and im1.png, with parameter files for tolvane (maps in out/) and for quirel (smoothing
# out/disp1.png). The data is read from STEREO_DATA (default ../shared/data/middlebury2014Q
# beside the repository) and never copied whole. Needs netpbm. Exits with 77, saying why, when
# the data is not there.
# Usage: tools/small_real_pair.sh DIRECTORY [WIDTH HEIGHT]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1 width=${2:-160} height=${3:-120}
scene=${STEREO_DATA:-../shared/data/middlebury2014Q}/ArtL
if [[ ! -f $scene/im0.png || ! -f $scene/im1.png ]]; then
  echo "$scene/im0.png and im1.png not found: no real pair"
  exit 77
fi
for tool in pngtopnm pamcut pnmtopng; do
  command -v "$tool" >/dev/null || { echo "no $tool: install Debian's netpbm"; exit 1; }
done
mkdir -p "$dir"
# The window starts where both images show the scene's objects; a crop of the same window of
# both keeps the disparities of the rectified pair.
for side in 0 1; do
  pngtopnm "$scene/im$side.png" |
    pamcut -left $((150 - width / 4)) -top $((150 - height / 2)) -width "$width" -height "$height" |
    pnmtopng >"$dir/im$side.png" 2>/dev/null
done
printf '%s\n' im0.png im1.png 0 63 out/disp1.png out/disp2.png out/occ1.png out/occ2.png \
  4 0.9 7 2 0 9 9 25.5 >"$dir/tolvane_input.txt"
printf '%s\n' im0.png out/disp1.png 4 4 12 out/disp1_smoothed.png >"$dir/quirel_input.txt"
