#!/usr/bin/env bash
# Runs the programs end to end under valgrind's memcheck, with the Release build in build/
# (make build): the bundled example pair in PNG (tolvane with --pfm, overlapped and in order,
# and stopped by a failed write; quirel; ravlin on the results, in colour and as a dataset),
# then a small generated pair whose maps are written and read back as TIFF and JPEG. Any memory
# error or definite/indirect leak fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for program in tolvane quirel ravlin make_stereo_pair; do
  [[ -x $build/$program ]] || { echo "missing $build/$program: run make build first"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet)

# Runs a program with its arguments under memcheck in a directory; it must end with the
# expected exit status (EXPECT, default 0).
check() {
  local dir=$1 program=$2
  shift 2
  local expected=${EXPECT:-0}
  echo "== memcheck: $program $* in $dir"
  local status=0
  (cd "$dir" && "${memcheck[@]}" "$OLDPWD/$build/$program" "$@" >/dev/null) || status=$?
  if [[ $status -ne $expected ]]; then
    echo "$program under memcheck in $dir: exit status $status, expected $expected" \
      "(99: memcheck found errors)"
    exit 1
  fi
}

# The bundled example pair.
example=$work/example
mkdir -p "$example/out"
cp examples/left.png examples/right.png examples/truth.png examples/tolvane_input.txt \
  examples/quirel_input.txt "$example/"
check "$example" tolvane --pfm
test -s "$example/out/disp2.pfm"
STEREO_THREADS=1 check "$example" tolvane
check "$example" quirel
test -s "$example/out/disp1_smoothed.png"
check "$example" ravlin --estimate-range 0 32 --error-image out/error1.png out/disp1.png truth.png
check "$example" ravlin --json out/disp1.pfm truth.png
check "$example" ravlin --color out/disp2_color.png --estimate-range -32 0 out/disp2.png
test -s "$example/out/disp2_color.png"
# A KITTI-style folder of one pair, and a second pair without its estimate.
mkdir -p "$example/set/disp_noc_0" "$example/set/disp_occ_0" "$example/set/disp_0"
for pair in a b; do
  cp "$example/truth.png" "$example/set/disp_noc_0/$pair.png"
  cp "$example/truth.png" "$example/set/disp_occ_0/$pair.png"
done
cp "$example/out/disp1.png" "$example/set/disp_0/a.png"
EXPECT=1 check "$example" ravlin --dataset set
test -s "$example/out/error1.png"
# A write that fails while later stages are already computing.
sed 's|^out/occ1.png$|no_such_dir/occ1.png|' "$example/tolvane_input.txt" >"$example/fails.txt"
EXPECT=1 check "$example" tolvane fails.txt

# A small pair, maps in TIFF and JPEG, smoothed with a TIFF reference image.
small=$work/small
mkdir -p "$small"
"$build/make_stereo_pair" 48 32 6 "$small" >/dev/null
printf '%s\n' left.png right.png 0 6 disp1.tif disp2.jpg occ1.TIF occ2.jpeg 2 0.9 7 2 0 3 9 25.5 \
  >"$small/tolvane_input.txt"
check "$small" tolvane
printf '%s\n' occ1.TIF disp2.jpg 2 4 12 smoothed.tiff >"$small/quirel_input.txt"
check "$small" quirel
test -s "$small/smoothed.tiff"
echo "memcheck: the programs ran clean (no error, no definite or indirect leak)"
