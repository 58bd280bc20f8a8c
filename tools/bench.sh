#!/usr/bin/env bash
# Benchmarks the fast stages against the plain ones and times whole runs of both programs.
#
#   tools/bench.sh            # plain timings included (about a minute more)
#   BENCH_PLAIN=0 tools/bench.sh
#
# Builds Release with the benchmarks in build-bench, draws two textured pairs (1282 x 1110 over
# 0..230 and 450 x 375 over 0..60), prints per-stage times (plain and fast, with a check that
# both give the same maps), evaluations per second of the search, whole-run wall time and peak
# memory of tolvane and quirel (and of the plain functions composed into the same run), and, when OpenCV's development files are installed, the times of
# its block matchers on the same pair. Finally runs the Google Benchmark target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD_DIR:-build-bench}
plain=${BENCH_PLAIN:-1}
threads=${STEREO_THREADS:-${TOLVANE_THREADS:-$(nproc 2>/dev/null || echo 2)}}
export STEREO_THREADS=$threads

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quiet() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }; }
quiet cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTEREO_BENCH=ON -DBUILD_TESTING=OFF
targets=(stereo_bench bench_stages)
known=$(cmake --build "$build" --target help)
for t in tolvane quirel make_stereo_pair bench_opencv plain_stereo_run; do
  if grep -x "\.\.\. $t" <<<"$known" >/dev/null; then targets+=("$t"); fi
done
quiet cmake --build "$build" -j2 --target "${targets[@]}"

find_binary() { find "$root/$build" -type f -name "$1" -perm -u+x | head -n 1; }
stages=$(find_binary bench_stages)
generator=$(find_binary make_stereo_pair)
tolvane=$(find_binary tolvane)
quirel=$(find_binary quirel)
opencv=$(find_binary bench_opencv)
gbench=$(find_binary stereo_bench)
plain_run=$(find_binary plain_stereo_run)

# Wall time and peak resident memory of one command, run in the current directory.
measure() {
  local out="$work/measure.txt"
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f "%e %M" -o "$out" "$@" >"$work/stdout.txt"
    read -r wall rss <"$out"
  else
    python3 - "$out" "$@" <<'PY' >"$work/stdout.txt"
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[2:], check=True)
wall = time.monotonic() - start
rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
open(sys.argv[1], "w").write(f"{wall:.2f} {rss}\n")
PY
    read -r wall rss <"$out"
  fi
  echo "$wall $rss"
}

echo "threads: $threads   processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
for size in "1282 1110 230" "450 375 60"; do
  read -r w h max_d <<<"$size"
  dir="$work/pair_${w}x${h}"
  mkdir -p "$dir/out"
  if [[ -z "$generator" ]]; then
    echo "make_stereo_pair is not built: no pair to time."
    exit 1
  fi
  "$generator" "$w" "$h" "$max_d" "$dir" >/dev/null
  echo
  echo "=== pair ${w} x ${h}, disparities 0..${max_d}"
  stage_args=("$dir/left.png" "$dir/right.png" 0 "$max_d" 9 9)
  [[ "$plain" == 1 ]] || stage_args+=(fast-only)
  "$stages" "${stage_args[@]}" | tee "$dir/stages.txt"

  if [[ -n "$tolvane" && -n "$quirel" ]]; then
    cd "$dir"
    printf '%s\n' left.png right.png 0 "$max_d" out/disp1.png out/disp2.png out/occ1.png \
      out/occ2.png 9 0.9 7 2 0 9 9 25 >tolvane_input.txt
    read -r t_wall t_rss < <(measure "$tolvane")
    read -r t1_wall t1_rss < <(STEREO_THREADS=1 measure "$tolvane")
    printf '%s\n' left.png out/disp1.png 9 9 25 out/disp1_smoothed.png >quirel_input.txt
    read -r q_wall q_rss < <(measure "$quirel")
    cd "$root"
    echo "  whole runs (programs as built):"
    awk -v w="$t_wall" -v m="$t_rss" 'BEGIN { printf "    tolvane %7.2f s   peak %6.1f MB\n", w, m / 1024 }'
    awk -v w="$t1_wall" -v m="$t1_rss" 'BEGIN { printf "    tolvane %7.2f s   peak %6.1f MB   (one thread: stages and writes in order)\n", w, m / 1024 }'
    awk -v w="$q_wall" -v m="$q_rss" 'BEGIN { printf "    quirel  %7.2f s   peak %6.1f MB\n", w, m / 1024 }'
    if [[ "$plain" == 1 && -n "$plain_run" ]]; then
      # The straightforward run itself: the plain functions composed, maps written as they come.
      mkdir -p "$dir/plain"
      read -r p_wall p_rss < <(measure "$plain_run" "$dir/left.png" "$dir/right.png" 0 "$max_d" \
        "$dir/plain")
      same=identical
      for f in disp1.png disp2.png occ1.png occ2.png; do
        cmp -s "$dir/plain/$f" "$dir/out/$f" || same="DIFFERENT FILES"
      done
      awk -v w="$p_wall" -v m="$p_rss" -v s="$same" 'BEGIN { printf "    plain   %7.2f s   peak %6.1f MB   (the plain functions composed; maps %s)\n", w, m / 1024, s }'
    fi
    if [[ "$plain" == 1 ]]; then
      # The same runs with the plain stages: each run's time plus what the plain stages take more
      # (meaningful once the programs call the fast stages).
      awk -v tw="$t_wall" -v qw="$q_wall" '
        /stereo stages in all/ { sp = $6; sf = $9 }
        /disparity smoothing/ { qp = $6; qf = $9 }
        END {
          t = tw + sp - sf; q = qw + qp - qf
          printf "  straightforward runs (these runs with the plain stage times): tolvane %.2f s (x %.1f), quirel %.2f s (x %.1f)\n", t, t / tw, q, q / qw
        }' "$dir/stages.txt"
    fi
  else
    echo "  whole runs: tolvane/quirel not built yet, skipped"
  fi

  if [[ -n "$opencv" ]]; then
    # The search of both maps as tolvane runs it (at once, with more than one thread).
    search=$(awk '/disparity search|both maps at once/ {for (k = 1; k <= NF; k++) if ($k == "fast") t = $(k + 1)} END { print t }' \
      "$dir/stages.txt")
    "$opencv" "$dir/left.png" "$dir/right.png" "$max_d" 9 "$threads" >"$dir/opencv.txt"
    echo "  OpenCV on the same pair (one map each, $threads threads):"
    awk -v ours="$search" '{ printf "    %-18s %7.3f s   our search per map %.3f s   %s / ours %.2f\n", $1, $2, ours / 2, $1, $2 / (ours / 2) }' "$dir/opencv.txt"
    if [[ -n "$tolvane" ]]; then
      # The whole tolvane run against twice StereoSGBM's 3-way time for one map. This machine's
      # speed drifts by tens of percent from one minute to the next, so the two are timed in
      # turns, several times each, and compared by their best and by their median.
      rounds=${BENCH_ROUNDS:-5}
      : >"$work/rounds.txt"
      for ((k = 0; k < rounds; k++)); do
        start=$EPOCHREALTIME
        (cd "$dir" && "$tolvane" >/dev/null)
        end=$EPOCHREALTIME
        sgbm=$("$opencv" "$dir/left.png" "$dir/right.png" "$max_d" 9 "$threads" |
          awk '$1 == "opencv_sgbm_3way" { print $2 }')
        echo "$start $end $sgbm" >>"$work/rounds.txt"
      done
      awk '{ t[NR] = $2 - $1; s[NR] = $3 }
        function sort(a, n,   i, j, x) { for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x } }
        END {
          n = NR; sort(t, n); sort(s, n); m = int((n + 1) / 2)
          printf "  tolvane against twice SGBM 3-way for one map, %d runs each in turns (target: ratio <= 1):\n", n
          printf "    best    tolvane %.3f s   2 x SGBM %.3f s   ratio %.2f\n", t[1], 2 * s[1], t[1] / (2 * s[1])
          printf "    median  tolvane %.3f s   2 x SGBM %.3f s   ratio %.2f\n", t[m], 2 * s[m], t[m] / (2 * s[m])
        }' "$work/rounds.txt"
    fi
  fi
done

echo
echo "=== Google Benchmark (synthetic pair, fixed seed)"
"$gbench" --benchmark_counters_tabular=true
