#!/usr/bin/env bash
# Accuracy on a folder in the Middlebury 2014 layout: tolvane, tolvane --subpixel (when this
# build has it) and, where OpenCV's development files with ximgproc are installed, OpenCV's
# pipeline (bench/opencv_pipeline: StereoSGBM 3-way, its right matcher and the WLS filter with
# the left-right check), all scored by ravlin --dataset against disp0GT.pfm, on the
# non-occluded pixels (mask0nocc.png 255) and on all pixels with a known truth.
#
#   bench/middlebury_accuracy.sh [--threads N] [--rounds R] [DIR]
#
# DIR holds one folder per scene: im0.png, im1.png, calib.txt (with ndisp), disp0GT.pfm and
# mask0nocc.png. Default: ../shared/data/middlebury2014Q beside the checkout, when it exists.
# Each program gets N threads (default: nproc): STEREO_THREADS=N for tolvane,
# cv::setNumThreads(N) for OpenCV. Each scene runs R rounds (default 3), every program once a
# round, and the time is the median of a program's R runs. The programs are built in build-accuracy (ACCURACY_BUILD_DIR
# sets another), with cmake's own progress on standard error.
#
# tolvane: range 0 .. ndisp - 1, radius 9, alpha 0.9, truncations 7 and 2, tolerance 0,
# smoothing radius 9, sigma_space 9, sigma_color 25, run with --middlebury in each scene.
# OpenCV: max disparity ndisp - 1 (numDisparities rounded up to a multiple of 16), block 5,
# P1 600, P2 2400, uniqueness 10, speckle window 100 and range 32, disp12MaxDiff 1, WLS lambda
# 8000 and sigma 1.5; its filtered map is scored as disparities in 16ths divided by 16.
#
# A pixel without a disparity counts as bad; the mean error is over the pixels with one. The
# means are over the scenes, each scene counting once. A time is the wall time of the whole
# process, from reading the images to writing the maps. The DIR folder is only read: the maps go into a scratch copy made of links.
# Progress goes to standard error, the tables to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export LC_ALL=C

say() { echo "accuracy: $*" >&2; }
usage() {
  echo "usage: bench/middlebury_accuracy.sh [--threads N] [--rounds R] [DIR]" >&2
  exit 2
}

threads=$(nproc 2>/dev/null || echo 1)
rounds=3
dir=""
while (($# > 0)); do
  case "$1" in
    --threads)
      (($# >= 2)) || usage
      threads=$2
      shift 2
      ;;
    --rounds)
      (($# >= 2)) || usage
      rounds=$2
      shift 2
      ;;
    --help | -h) usage ;;
    -*) usage ;;
    *)
      [[ -z "$dir" ]] || usage
      dir=$1
      shift
      ;;
  esac
done
if ! [[ $threads =~ ^[1-9][0-9]*$ ]]; then
  echo "accuracy: --threads needs a whole number from 1, not '$threads'" >&2
  exit 2
fi
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
  echo "accuracy: --rounds needs a whole number from 1, not '$rounds'" >&2
  exit 2
fi
if [[ -z "$dir" ]]; then
  dir=$root/../shared/data/middlebury2014Q
  if [[ ! -d "$dir" ]]; then
    echo "accuracy: no DIR given and no $(realpath -m "$dir"); download scenes from" \
      "https://vision.middlebury.edu/stereo/data/ and name their folder" >&2
    exit 2
  fi
fi
dir=$(realpath "$dir")
[[ -d "$dir" ]] || { echo "accuracy: $dir is not a folder" >&2; exit 2; }

scenes=()
for folder in "$dir"/*/; do
  folder=${folder%/}
  complete=1
  for file in im0.png im1.png calib.txt disp0GT.pfm mask0nocc.png; do
    [[ -f "$folder/$file" ]] || complete=0
  done
  if ((complete)); then
    scenes+=("$(basename "$folder")")
  elif [[ -d "$folder" ]]; then
    say "skipping $(basename "$folder"): it lacks im0.png, im1.png, calib.txt, disp0GT.pfm or mask0nocc.png"
  fi
done
if ((${#scenes[@]} == 0)); then
  echo "accuracy: $dir has no scene (a folder with im0.png, im1.png, calib.txt, disp0GT.pfm" \
    "and mask0nocc.png)" >&2
  exit 1
fi

build=${ACCURACY_BUILD_DIR:-build-accuracy}
say "configuring $build (Release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTEREO_BENCH=ON -DBUILD_TESTING=OFF >&2
targets=(tolvane ravlin)
with_opencv=0
if cmake --build "$build" --target help | grep -x '\.\.\. opencv_pipeline' >/dev/null; then
  targets+=(opencv_pipeline)
  with_opencv=1
fi
say "building ${targets[*]}"
cmake --build "$build" -j4 --target "${targets[@]}" >&2
bin() { find "$root/$build" -type f -name "$1" -perm -u+x | head -n 1; }
tolvane=$(bin tolvane)
ravlin=$(bin ravlin)

# The runs: a label for the tables and the NAME of disp0NAME.pfm.
labels=("tolvane")
names=("tolvane")
if "$tolvane" --help | grep -q -- '--subpixel'; then
  labels+=("tolvane --subpixel")
  names+=("tolvanesubpixel")
else
  say "this tolvane has no --subpixel: the sub-pixel run is skipped"
fi
if ((with_opencv)); then
  pipeline=$(bin opencv_pipeline)
  labels+=("OpenCV SGBM 3-way + WLS")
  names+=("opencv")
else
  say "no OpenCV with ximgproc (tools/ensure-deps.sh libopencv-dev libopencv-contrib-dev):" \
    "no OpenCV rows"
fi
if "$tolvane" --help | grep -q -- '--dataset'; then
  say "tolvane lists --dataset; the runs stay one per scene (--middlebury), so that each is" \
    "timed as a process and the programs take turns"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scenes" "$work/times"

# Runs a command in the current folder, its output in NAME.log; on success appends
# "SCENE SECONDS" to $work/times/NAME.
timed() {
  local name=$1 scene=$2 start end status=0
  shift 2
  start=$EPOCHREALTIME
  "$@" >"$name.log" 2>&1 || status=$?
  end=$EPOCHREALTIME
  if ((status != 0)); then
    echo "accuracy: $scene: '$*' failed with status $status:" >&2
    tail -n 5 "$name.log" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" -v s="$scene" 'BEGIN { printf "%s %.3f\n", s, b - a }' \
    >>"$work/times/$name"
}

# The median of the seconds of SCENE in $work/times/NAME.
median_time() {
  awk -v s="$2" '$1 == s { print $2 }' "$work/times/$1" | sort -g | awk '
    { v[NR] = $1 }
    END { printf "%.2f s", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

runs=$(printf '%s, ' "${labels[@]}")
say "${#scenes[@]} scenes in $dir; ${runs%, }; $threads threads each, $rounds rounds"
count=0
for scene in "${scenes[@]}"; do
  count=$((count + 1))
  src=$dir/$scene
  dst=$work/scenes/$scene
  mkdir -p "$dst"
  for file in im0.png im1.png calib.txt disp0GT.pfm mask0nocc.png; do
    ln -s "$src/$file" "$dst/$file"
  done
  ndisp=$(sed -n 's/^ndisp=\([0-9]*\).*/\1/p' "$src/calib.txt")
  if ! [[ $ndisp =~ ^[1-9][0-9]*$ ]]; then
    echo "accuracy: $src/calib.txt has no ndisp=N line" >&2
    exit 1
  fi
  max_d=$((ndisp - 1))
  cd "$dst"
  for ((round = 1; round <= rounds; ++round)); do
    for name in "${names[@]}"; do
      case "$name" in
        tolvane*)
          printf '%s\n' im0.png im1.png 0 "$max_d" "${name}_disp1.png" "${name}_disp2.png" \
            "${name}_occ1.png" "${name}_occ2.png" 9 0.9 7 2 0 9 9 25 >"${name}_input.txt"
          options=(--middlebury "$name")
          [[ "$name" == tolvane ]] || options+=(--subpixel)
          STEREO_THREADS=$threads timed "$name" "$scene" "$tolvane" "${options[@]}" \
            "${name}_input.txt"
          ;;
        opencv)
          timed "$name" "$scene" "$pipeline" --pfm "disp0$name.pfm" im0.png im1.png "$max_d" \
            "$threads" opencv_filtered.png opencv_left.png opencv_right.png
          ;;
      esac
    done
  done
  line="[$count/${#scenes[@]}] $scene, disparities 0..$max_d:"
  for k in "${!names[@]}"; do
    line+=" ${labels[$k]} $(median_time "${names[$k]}" "$scene"),"
  done
  say "${line%,}"
  cd "$root"
done

say "scoring with ravlin --dataset"
for name in "${names[@]}"; do
  "$ravlin" --dataset "$work/scenes" --name "$name" --json >"$work/$name.json"
done

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs || true)
echo "Middlebury-layout folder $dir: ${#scenes[@]} scenes."
echo "Processor: ${cpu:-unknown}, nproc $(nproc); each program on $threads threads; a time is"
echo "the median wall time of $rounds whole runs (reading the images to writing the maps)."
echo "A pixel without a disparity counts as bad; the mean error is over the pixels with one;"
echo "nonocc: the pixels mask0nocc.png marks 255; all: every pixel with a known truth; means:"
echo "over the scenes, each counting once."
echo
python3 - "$work" "$threads" "$rounds" "${#names[@]}" "${names[@]}" "${labels[@]}" <<'EOF'
import json
import os
import statistics
import sys

work, threads, rounds, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
names, labels = sys.argv[5:5 + n], sys.argv[5 + n:5 + 2 * n]
KEYS = ("bad_0.5", "bad_1", "bad_2", "bad_4")
HEAD = ("| %s | pixels | bad 0.5 | bad 1 | bad 2 | bad 4 | mean error | without estimate | time |\n"
        "|---|---|---|---|---|---|---|---|---|")


def cells(figures):
    text = " | ".join("%.2f %%" % figures[k] for k in KEYS)
    return "%s | %.3f | %.2f %%" % (text, figures["mean_abs_error"], figures["without_estimate"])


means = []
for name, label in zip(names, labels):
    with open(os.path.join(work, name + ".json"), encoding="utf-8") as f:
        scores = json.load(f)
    runs = {}
    with open(os.path.join(work, "times", name), encoding="utf-8") as f:
        for line in f:
            scene, seconds = line.split()
            runs.setdefault(scene, []).append(float(seconds))
    times = {scene: statistics.median(seconds) for scene, seconds in runs.items()}
    print(f"{label}, {threads} threads:")
    print()
    print(HEAD % "scene")
    for pair in scores["pairs"]:
        t = "%.2f s" % times[pair["name"]]
        print(f"| {pair['name']} | nonocc | {cells(pair['nonocc'])} | {t} |")
        print(f"| | all | {cells(pair['all'])} | |")
    mean_time = "%.2f s" % (sum(times.values()) / len(times))
    average = scores["pair_average"]
    print(f"| mean | nonocc | {cells(average['nonocc'])} | {mean_time} |")
    print(f"| | all | {cells(average['all'])} | |")
    print()
    means.append((label, average, mean_time))

print(f"Means over the {len(scores['pairs'])} scenes, {threads} threads:")
print()
print(HEAD % "map of the left image")
for label, average, mean_time in means:
    print(f"| {label} | nonocc | {cells(average['nonocc'])} | {mean_time} |")
    print(f"| | all | {cells(average['all'])} | |")
EOF
