#!/usr/bin/env bash
# Runs both programs end to end under valgrind's memcheck, with the Release build in build/
# (make build): the bundled example pair in PNG, then a small generated pair whose maps are
# written and read back as TIFF and JPEG. Any memory error or definite/indirect leak fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for program in tolvane quirel make_stereo_pair; do
  [[ -x $build/$program ]] || { echo "missing $build/$program: run make build first"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet)

# Runs a program under memcheck in a directory; the program itself must succeed too.
check() {
  local dir=$1 program=$2
  echo "== memcheck: $program in $dir"
  local status=0
  (cd "$dir" && "${memcheck[@]}" "$OLDPWD/$build/$program") || status=$?
  if [[ $status -ne 0 ]]; then
    echo "$program under memcheck in $dir: exit status $status (99: memcheck found errors)"
    exit 1
  fi
}

# The bundled example pair.
example=$work/example
mkdir -p "$example/out"
cp examples/left.png examples/right.png examples/tolvane_input.txt examples/quirel_input.txt \
  "$example/"
check "$example" tolvane
check "$example" quirel
test -s "$example/out/disp1_smoothed.png"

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
echo "memcheck: both programs ran clean (no error, no definite or indirect leak)"
