#!/usr/bin/env bash
# Accuracy on the Aloe photograph: tolvane's smoothed map of the left image and, when OpenCV's
# development files are installed, StereoSGBM's, both scored by ravlin against aloeGT.png (every
# pixel with a known truth; a pixel without a disparity counts as bad). Prints a table in the
# README's form.
#
#   bench/aloe_accuracy.sh                  # the table
#   bench/aloe_accuracy.sh --pictures DIR   # also the README's pictures, a quarter of the size:
#                                           # DIR/aloe_left.png, aloe_disparity.png, aloe_errors.png
#
# tolvane: range 0..230, radius 9, alpha 0.9, truncations 7 and 2, tolerance 0, smoothing radius
# 9, sigma_space 9, sigma_color 25. StereoSGBM: the settings in bench/opencv_sgbm_map.cpp (3-way,
# block 5, P1 600, P2 2400, uniqueness 10, speckle window 100 and range 32, disp12MaxDiff 1).
# The pair comes from Debian's opencv-doc package through tools/fetch_aloe.sh. The programs are
# built in build-bench (BENCH_BUILD_DIR sets another), with cmake's own progress; progress
# lines go to standard error, the table to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
pictures=""
if [[ "${1:-}" == "--pictures" ]]; then
  pictures=$(realpath -m "${2:?--pictures needs a directory}")
fi
build=${BENCH_BUILD_DIR:-build-bench}

say() { echo "aloe: $*" >&2; }
# Runs a command; says how many seconds it took under LABEL.
timed() {
  local label=$1 start=$EPOCHREALTIME
  shift
  "$@"
  say "$label: $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f s", b - a }')"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
say "configuring $build (Release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTEREO_BENCH=ON -DBUILD_TESTING=OFF >&2
targets=(tolvane ravlin half_size_image)
if cmake --build "$build" --target help | grep -x '\.\.\. opencv_sgbm_map' >/dev/null; then
  targets+=(opencv_sgbm_map)
fi
say "building ${targets[*]}"
cmake --build "$build" -j4 --target "${targets[@]}" >&2
bin() { find "$root/$build" -type f -name "$1" -perm -u+x | head -n 1; }

say "finding the Aloe pair (tools/fetch_aloe.sh; the first time it downloads opencv-doc)"
aloe=$(tools/fetch_aloe.sh)
cd "$work"
printf '%s\n' "$aloe/aloeL.jpg" "$aloe/aloeR.jpg" 0 230 disp1.png disp2.png occ1.png occ2.png \
  9 0.9 7 2 0 9 9 25 >tolvane_input.txt
say "tolvane on Aloe, disparities 0..230"
timed "tolvane" "$(bin tolvane)" --pfm >/dev/null

ravlin=$(bin ravlin)
row() {
  "$ravlin" --json "$2" "$aloe/aloeGT.png" | python3 -c '
import json, sys
s = json.load(sys.stdin)
print("| %s | %.2f %% | %.2f %% | %.2f %% | %.2f %% | %.2f %% | %.3f | %.2f %% |" % (sys.argv[1],
      s["bad_0.5"], s["bad_1"], s["bad_2"], s["bad_4"], s["d1"], s["mean_abs_error"],
      s["without_estimate"]))' "$1"
}
echo "| map of the left image | bad 0.5 | bad 1 | bad 2 | bad 4 | D1 | mean error | without estimate |"
echo "|---|---|---|---|---|---|---|---|"
row "tolvane, smoothed" disp1.pfm
if [[ -n "$(bin opencv_sgbm_map)" ]]; then
  say "OpenCV StereoSGBM on Aloe"
  timed "StereoSGBM" "$(bin opencv_sgbm_map)" "$aloe/aloeL.jpg" "$aloe/aloeR.jpg" 230 sgbm.pfm
  row "OpenCV StereoSGBM 3-way" sgbm.pfm
else
  echo "(OpenCV's development files are not installed: no StereoSGBM row)" >&2
fi

if [[ -n "$pictures" ]]; then
  say "drawing the pictures"
  mkdir -p "$pictures"
  half=$(bin half_size_image)
  quarter() {
    "$half" "$1" "$work/half.png" >/dev/null
    "$half" "$work/half.png" "$2" >/dev/null
  }
  "$ravlin" --color "$work/color.png" disp1.pfm >/dev/null
  "$ravlin" --threshold 2 --error-image "$work/errors.png" disp1.pfm "$aloe/aloeGT.png" >/dev/null
  quarter "$aloe/aloeL.jpg" "$pictures/aloe_left.png"
  quarter "$work/color.png" "$pictures/aloe_disparity.png"
  quarter "$work/errors.png" "$pictures/aloe_errors.png"
  echo "pictures in $pictures" >&2
fi
