#!/usr/bin/env bash
# Runs both programs end to end as built with ThreadSanitizer (make test-tsan builds build-tsan/)
# on a small real pair (tools/small_real_pair.sh; the bundled example pair when the Middlebury
# data is not there), with STEREO_THREADS 1, 2, 3 and 8:
#  - complete runs of tolvane (with --pfm) and of quirel on its map, whose files must be the
#    same at every thread count;
#  - tolvane stopped by a failed write after each of its eight stages: the file of stages 1 to
#    4 with an extension no writer has, and each stage's map (stages 5 to 8 write the disparity
#    files of stages 1 and 2 again) on a disk that is full for that one write, by
#    tests/fail_nth_open.c preloaded;
#  - quirel stopped by a failed write of its map.
# Each run must end with its expected status, output and error output: a ThreadSanitizer report
# (TSAN_OPTIONS halt_on_error=1, exitcode=66) changes both.
# Usage: tools/tsan_e2e.sh [BUILD_DIR]  (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
for program in tolvane quirel; do
  [[ -x $build/$program ]] || { echo "missing $build/$program: run make test-tsan"; exit 1; }
done
build=$(cd "$build" && pwd)
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 exitcode=66 second_deadlock_stack=1}
unset TOLVANE_THREADS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${CC:-cc} -O2 -Wall -Wextra -shared -fPIC -o "$work/fail_nth_open.so" tests/fail_nth_open.c -ldl

pair=$work/pair
status=0
tools/small_real_pair.sh "$pair" 240 160 || status=$?
if [[ $status -eq 77 ]]; then
  echo "== the bundled example pair instead"
  mkdir -p "$pair"
  cp examples/left.png examples/right.png examples/tolvane_input.txt examples/quirel_input.txt \
    "$pair/"
elif [[ $status -ne 0 ]]; then
  exit "$status"
fi
sed -n 5,8p "$pair/tolvane_input.txt" >"$work/maps.txt"
mapfile -t maps <"$work/maps.txt"  # disp1 disp2 occ1 occ2

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs a program in a fresh copy of the pair: NAME THREADS PROGRAM [ARGUMENT...], with any
# extra environment in RUN_ENV. Leaves the run in $work/NAME with its status in status.txt.
run() {
  local name=$1 threads=$2 program=$3
  shift 3
  local dir=$work/$name
  rm -rf "$dir"
  mkdir -p "$dir/out"
  cp "$pair"/* "$dir/"
  local status=0
  # RUN_ENV is a list of NAME=VALUE words.
  # shellcheck disable=SC2086
  (cd "$dir" && env STEREO_THREADS="$threads" ${RUN_ENV:-} "$build/$program" "$@" \
    >stdout.txt 2>stderr.txt) || status=$?
  echo "$status" >"$dir/status.txt"
}

# Checks a run's status, its standard error (exactly) and its standard output (exactly).
expect() {
  local name=$1 status=$2 err=$3 out=$4
  local dir=$work/$name
  if [[ $(cat "$dir/status.txt") != "$status" ]] || ! diff -q "$err" "$dir/stderr.txt" >/dev/null ||
     ! diff -q "$out" "$dir/stdout.txt" >/dev/null; then
    fail "$name: exit status $(cat "$dir/status.txt") (expected $status; 66: a report)"
    diff "$out" "$dir/stdout.txt" | head -n 10 || true
    head -n 60 "$dir/stderr.txt"
  fi
}

empty=$work/empty.txt
: >"$empty"

for threads in 1 2 3 8; do
  start=$SECONDS
  # Complete runs.
  run "full-$threads" "$threads" tolvane --pfm
  expect "full-$threads" 0 "$empty" "$work/full-$threads/stdout.txt"
  if [[ $(grep -c ' \.\.\. done\.$' "$work/full-$threads/stdout.txt") -ne 8 ]]; then
    fail "full-$threads: not every stage ran"
  fi
  (cd "$work/full-$threads" && env STEREO_THREADS="$threads" "$build/quirel" \
    >quirel_stdout.txt 2>quirel_stderr.txt) || fail "quirel, $threads threads: exit status $?"
  if [[ -s $work/full-$threads/quirel_stderr.txt ]]; then
    fail "quirel, $threads threads:"
    head -n 60 "$work/full-$threads/quirel_stderr.txt"
  fi
  if [[ $threads != 1 ]] && ! diff -r "$work/full-1/out" "$work/full-$threads/out"; then
    fail "the maps of $threads threads differ from those of one thread"
  fi
  complete=$work/full-$threads/stdout.txt
  for stage in 1 2 3 4 5 6 7 8; do
    # The echo of the parameters and the lines of the stages up to this one.
    head -n $((16 + 2 * stage)) "$complete" >"$work/expected.txt"
    # A full disk at this stage's write: the map's first write for stages 1 to 4, then the
    # disparity maps' second (stages 5 and 6) and third (7 and 8).
    map=${maps[$(((stage - 1) % 4))]}
    [[ $stage -ge 5 ]] && map=${maps[$(((stage - 5) % 2))]}
    nth=$(((stage + 3) / 4 + (stage >= 7 ? 1 : 0)))
    RUN_ENV="LD_PRELOAD=$work/fail_nth_open.so FAIL_OPEN_NAME=$map FAIL_OPEN_NTH=$nth" \
      run "full-disk-$stage-$threads" "$threads" tolvane
    echo "cannot create output file $map: No space left on device" >"$work/error.txt"
    expect "full-disk-$stage-$threads" 1 "$work/error.txt" "$work/expected.txt"
    # An extension no writer has, for the maps written once.
    if [[ $stage -le 4 ]]; then
      sed "$((4 + stage))s|.*|map.bmp|" "$pair/tolvane_input.txt" >"$work/bad_input.txt"
      RUN_ENV="" run "extension-$stage-$threads" "$threads" tolvane "$work/bad_input.txt"
      {
        tail -n +17 "$work/expected.txt"
        echo "Filename extension for map.bmp not recognized!"
        echo "Supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, JPG"
      } >"$work/expected_tail.txt"
      if [[ $(cat "$work/extension-$stage-$threads/status.txt") != 1 ]] ||
         [[ -s $work/extension-$stage-$threads/stderr.txt ]] ||
         ! tail -n +17 "$work/extension-$stage-$threads/stdout.txt" |
           diff -q "$work/expected_tail.txt" - >/dev/null; then
        fail "extension-$stage-$threads: exit status" \
          "$(cat "$work/extension-$stage-$threads/status.txt") (expected 1; 66: a report)"
        tail -n +17 "$work/extension-$stage-$threads/stdout.txt" | diff "$work/expected_tail.txt" - |
          head -n 10 || true
        head -n 60 "$work/extension-$stage-$threads/stderr.txt"
      fi
    fi
  done
  # quirel's one write on a full disk, smoothing the complete run's map.
  smoothed=$(sed -n 6p "$pair/quirel_input.txt")
  dir=$work/quirel-full-disk-$threads
  mkdir -p "$dir/out"
  cp "$pair"/* "$dir/"
  cp "$work/full-$threads/out/disp1.png" "$dir/out/"
  (cd "$dir" && env STEREO_THREADS="$threads" LD_PRELOAD="$work/fail_nth_open.so" \
    FAIL_OPEN_NAME="$smoothed" FAIL_OPEN_NTH=1 "$build/quirel" \
    >quirel_stdout.txt 2>quirel_stderr.txt) && status=0 || status=$?
  echo "cannot create output file $smoothed: No space left on device" >"$work/error.txt"
  if [[ $status -ne 1 ]] || ! diff -q "$work/error.txt" "$dir/quirel_stderr.txt" >/dev/null ||
     ! diff -q "$work/full-$threads/quirel_stdout.txt" "$dir/quirel_stdout.txt" >/dev/null; then
    fail "quirel on a full disk, $threads threads: exit status $status (expected 1; 66: a report)"
    diff "$work/full-$threads/quirel_stdout.txt" "$dir/quirel_stdout.txt" | head -n 10 || true
    head -n 60 "$dir/quirel_stderr.txt"
  fi
  echo "== $threads threads: complete runs, and runs stopped after each stage ($((SECONDS - start)) s)"
done

if [[ $failures -ne 0 ]]; then
  echo "ThreadSanitizer end-to-end runs: $failures failed"
  exit 1
fi
echo "ThreadSanitizer end-to-end runs: no report, every run as expected"
