#!/usr/bin/env bash
# Runs tolvane and quirel natively and under qemu-x86_64 (Debian's qemu-user) as older and
# other processors: Haswell (AVX2 and FMA, no AVX-512), Nehalem (no AVX at all) and, where this
# qemu emulates AVX-512, a model that has it. On the bundled example pair and on a small crop of
# a Middlebury scene (tools/small_real_pair.sh, when ../shared/data/middlebury2014Q is there),
# with the default thread count, STEREO_THREADS=1 and STEREO_THREADS=3, each emulated run must
# give the native run's standard output, standard error, exit status and output files byte for
# byte. Then the fast-against-plain unit tests (fast_tests) run under each model, and the kernel
# each model gets chosen must be the one expected of it.
# Usage: tools/qemu_cpu_check.sh [BUILD_DIR]  (default build; a Release build, make build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for program in tolvane quirel fast_tests; do
  [[ -x $build/$program ]] || { echo "missing $build/$program: run make build first"; exit 1; }
done
build=$(cd "$build" && pwd)
qemu="qemu-x86_64"
command -v "$qemu" >/dev/null || { echo "no $qemu: install Debian's qemu-user"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# qemu warns on standard error about every feature of a model that it does not emulate.
qemu_noise="^$qemu: warning: TCG doesn't support requested feature"

# MODEL:KERNEL pairs: the processor model and the kernel chosen on it.
models=(Haswell:avx2 Nehalem:portable)
avx512_model=""
for model in Icelake-Server Skylake-Server Cascadelake-Server; do
  "$qemu" -cpu help | grep -q "^x86 $model " || continue
  if "$qemu" -cpu "$model" /bin/true 2>&1 | grep -q "$qemu_noise: CPUID.07H:EBX.avx512f"; then
    continue
  fi
  avx512_model=$model
  models+=("$model:avx512")
  break
done
if [[ -z $avx512_model ]]; then
  echo "== $("$qemu" --version | head -n 1): no processor model with AVX-512 (this qemu" \
    "does not emulate it); the AVX-512 kernels are not checked here"
fi

# The pairs: the bundled example (disparities 0 to 32), and a 160 x 120 crop of a Middlebury
# scene (0 to 63).
pairs=(example)
mkdir -p "$work/example"
cp examples/left.png examples/right.png examples/tolvane_input.txt examples/quirel_input.txt \
  "$work/example/"
status=0
tools/small_real_pair.sh "$work/artl" 160 120 || status=$?
case $status in
  0) pairs+=(artl) ;;
  77) echo "== only the bundled example pair is checked" ;;
  *) exit "$status" ;;
esac

# Runs tolvane, then quirel on its map, in a copy of a pair's directory: RUN_DIR PAIR_DIR
# THREADS [RUNNER...]. Keeps each program's output, error output and exit status beside the
# maps. THREADS "" leaves STEREO_THREADS unset.
run_pair() {
  local dir=$1 pair=$2 threads=$3
  shift 3
  mkdir -p "$dir/out"
  cp "$pair"/*.png "$pair"/*.txt "$dir/"
  local env=(env -u STEREO_THREADS -u TOLVANE_THREADS)
  [[ -n $threads ]] && env+=("STEREO_THREADS=$threads")
  local program status arguments
  for program in tolvane quirel; do
    arguments=()
    [[ $program == tolvane && $pair == */artl ]] && arguments=(--pfm)
    status=0
    (cd "$dir" && "${env[@]}" "$@" "$build/$program" "${arguments[@]}" \
      >"$program.stdout" 2>"$program.stderr.raw") || status=$?
    grep -v "$qemu_noise" "$dir/$program.stderr.raw" >"$dir/$program.stderr" || true
    rm "$dir/$program.stderr.raw"
    echo "$status" >"$dir/$program.status"
  done
}

failures=0
for pair in "${pairs[@]}"; do
  for threads in "" 1 3; do
    native=$work/runs/$pair-native-${threads:-default}
    run_pair "$native" "$work/$pair" "$threads"
    if [[ $(cat "$native/tolvane.status") != 0 || $(cat "$native/quirel.status") != 0 ]]; then
      echo "native run on $pair (threads ${threads:-default}) failed:"
      cat "$native"/*.stdout "$native"/*.stderr
      exit 1
    fi
    for entry in "${models[@]}"; do
      model=${entry%%:*}
      emulated=$work/runs/$pair-$model-${threads:-default}
      start=$SECONDS
      run_pair "$emulated" "$work/$pair" "$threads" "$qemu" -cpu "$model"
      if diff -r "$native" "$emulated" >"$work/diff.txt"; then
        echo "== $pair, threads ${threads:-default}, -cpu $model: same output, status and" \
          "$(find "$native/out" -type f | wc -l) files as natively ($((SECONDS - start)) s)"
      else
        echo "== $pair, threads ${threads:-default}, -cpu $model: differs from the native run:"
        head -n 40 "$work/diff.txt"
        failures=$((failures + 1))
      fi
    done
  done
done

# The fast paths against the plain functions, with every kernel the model runs, and the kernel
# chosen on it.
for entry in "${models[@]}"; do
  model=${entry%%:*} kernel=${entry#*:}
  start=$SECONDS
  status=0
  STEREO_EXPECTED_KERNEL=$kernel "$qemu" -cpu "$model" "$build/fast_tests" --gtest_brief=1 \
    >"$work/fast_tests.log" 2>&1 || status=$?
  if [[ $status -eq 0 ]]; then
    echo "== fast_tests, -cpu $model: passed, $kernel kernels chosen ($((SECONDS - start)) s)"
  else
    echo "== fast_tests, -cpu $model (expecting the $kernel kernels): failed"
    grep -v "$qemu_noise" "$work/fast_tests.log" | tail -n 40
    failures=$((failures + 1))
  fi
done

if [[ $failures -ne 0 ]]; then
  echo "qemu processor check: $failures failed"
  exit 1
fi
echo "qemu processor check: every emulated processor gave the native bytes"
