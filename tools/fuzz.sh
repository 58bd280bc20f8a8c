#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/), writes their seed corpora and runs each
# target for the given number of seconds (default 300), FUZZ_JOBS (default 2) at a time.
# Usage: tools/fuzz.sh [seconds [target...]]; the targets default to all six.
# Corpora grow in fuzz/corpus-run/<target>/ and are kept between runs; a crashing, leaking,
# hanging or memory-hungry input is saved in fuzz/corpus-run/artifacts/<target>/ and makes the
# script fail. Inputs under fuzz/regressions/<target>/ are replayed first.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-300}}
jobs=${FUZZ_JOBS:-2}
targets=(fuzz_png_reader fuzz_tiff_reader fuzz_jpeg_reader fuzz_disparity_maps
         fuzz_tolvane_parameters fuzz_quirel_parameters)
if [[ $# -gt 1 ]]; then targets=("${@:2}"); fi
declare -A seed_dir=([fuzz_png_reader]=png [fuzz_tiff_reader]=tiff [fuzz_jpeg_reader]=jpeg
                     [fuzz_disparity_maps]=disparity_maps
                     [fuzz_tolvane_parameters]=tolvane_parameters
                     [fuzz_quirel_parameters]=quirel_parameters)

compiler=clang++-14
command -v "$compiler" >/dev/null || compiler=clang++
c_compiler=${compiler/clang++/clang}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DSTEREO_FUZZ=ON \
  -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_targets

run_dir=fuzz/corpus-run
# The image targets write every input to a file: a memory file system is much faster.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
rm -rf build-fuzz/seeds
build-fuzz/make_fuzz_seeds build-fuzz/seeds

# Replays the regressions, then fuzzes one target; its output goes to a log.
fuzz_one() {
  local target=$1 seconds=$2
  local corpus=$run_dir/$target artifacts=$run_dir/artifacts/$target log=$run_dir/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$run_dir/logs"
  local options=(-artifact_prefix="$artifacts/" -timeout=20 -rss_limit_mb=2048
                 -close_fd_mask=3 -print_final_stats=1)
  local regressions=fuzz/regressions/$target
  {
    if [[ -d $regressions ]] && compgen -G "$regressions/*" >/dev/null; then
      "build-fuzz/$target" "${options[@]}" -runs=0 "$regressions" || exit 1
    fi
    "build-fuzz/$target" "${options[@]}" -keep_seed=1 -max_total_time="$seconds" \
      "$corpus" "build-fuzz/seeds/${seed_dir[$target]}"
  } >"$log" 2>&1
}
failed=()
pids=()
names=()
start_next() {
  local target=$1
  fuzz_one "$target" "$seconds" &
  pids+=($!)
  names+=("$target")
}
wait_one() {
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    echo "$name: no finding ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
      "$run_dir/logs/$name.log" | grep -o '[0-9]*$' || echo '?') runs in ${seconds}s)"
  else
    echo "$name: FINDING, see $run_dir/logs/$name.log and $run_dir/artifacts/$name/"
    tail -n 60 "$run_dir/logs/$name.log"
    failed+=("$name")
  fi
}

echo "Fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
for target in "${targets[@]}"; do
  if [[ ${#pids[@]} -ge $jobs ]]; then wait_one; fi
  start_next "$target"
done
while [[ ${#pids[@]} -gt 0 ]]; do wait_one; done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "Fuzzing: ${#targets[@]} targets, no finding"
