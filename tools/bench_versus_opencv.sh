#!/usr/bin/env bash
# Speed of both programs beside what a user runs instead with OpenCV, as whole processes with
# the same thread count, on Aloe at full size and on one Middlebury scene.
#
#   tools/bench_versus_opencv.sh                      # what `make bench` runs last
#   BENCH_ONLY=versus make bench                      # only this part (deps checked first)
#   BENCH_ROUNDS=9 tools/bench_versus_opencv.sh       # rounds (default 5)
#   BENCH_VERSUS_THREADS="1 4" tools/bench_versus_opencv.sh   # thread counts
#   BENCH_SCENE=Teddy tools/bench_versus_opencv.sh    # Middlebury scene (default Piano)
#   BENCH_TOLVANE=/path/tolvane BENCH_QUIREL=/path/quirel tools/bench_versus_opencv.sh
#                                                     # time other builds of the programs
#
# The two sides, each a whole process from files to files:
#   tolvane (STEREO_THREADS=n, radius 9, alpha 0.9, truncations 7 and 2, tolerance 0, smoothing
#     radius 9, sigmas 9 and 25) against bench/opencv_pipeline (cv::setNumThreads(n): decode,
#     StereoSGBM 3-way for the left image, its right matcher, the WLS filter with the left-right
#     check, lambda 8000, sigma 1.5, encode the filtered and both raw maps);
#   quirel (radius 9, sigmas 9 and 25) against bench/opencv_weighted_median (ximgproc's fast
#     weighted median, radius 9, WMF_EXP, OpenCV's default sigma 25.5, the left image as guide),
#     both on tolvane's final 8-bit left map.
# BENCH_ROUNDS rounds; each round runs every thread count once, each count the four programs in
# turn, so that a burst of load elsewhere on the machine touches both sides alike. Figures are
# medians [min .. max] of wall time over the rounds; peak memory is the median peak resident set
# (/usr/bin/time's %M). The search's evaluations a second come from tolvane --verbose, and the
# StereoSGBM one-map time (for reference, without a target) from opencv_pipeline --verbose.
# The thread counts are 1, 2, 4, 8 and all processors (nproc), as far as the machine has them;
# 8 is there for the target on the search's scaling. A targets table ends the output.
# Without OpenCV's ximgproc (libopencv-contrib-dev) one line says so and nothing is timed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD_DIR:-build-bench}
rounds=${BENCH_ROUNDS:-5}
scene=${BENCH_SCENE:-Piano}
middlebury=${BENCH_MIDDLEBURY_DIR:-$root/../shared/data/middlebury2014Q}
processors=$(nproc 2>/dev/null || echo 2)
export LC_ALL=C
if ! [[ $rounds =~ ^[0-9]+$ ]]; then
  echo "bench: BENCH_ROUNDS must be a whole number, not '$rounds'"
  exit 2
fi
((rounds >= 1)) || rounds=1
if [[ -n "${BENCH_VERSUS_THREADS:-}" ]]; then
  counts=$(tr ' ' '\n' <<<"$BENCH_VERSUS_THREADS" | grep . | sort -gu | xargs)
  if ! [[ $counts =~ ^[1-9][0-9]*( [1-9][0-9]*)*$ ]]; then
    echo "bench: BENCH_VERSUS_THREADS must list whole numbers from 1, not '$BENCH_VERSUS_THREADS'"
    exit 2
  fi
else
  counts=$(for n in 1 2 4 8 "$processors"; do ((n > processors)) || echo "$n"; done | sort -gu |
    xargs)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo
echo "=== whole runs beside OpenCV's programs ($rounds rounds; threads: $counts)"
quiet() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }; }
quiet cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTEREO_BENCH=ON -DBUILD_TESTING=OFF
quiet cmake --build "$build" -j4 --target tolvane quirel ravlin
if ! cmake --build "$build" --target help | grep -x '\.\.\. opencv_pipeline' >/dev/null; then
  echo "No OpenCV with ximgproc (libopencv-dev and libopencv-contrib-dev): the comparison with" \
    "OpenCV's programs is left out."
  exit 0
fi
quiet cmake --build "$build" -j4 --target opencv_pipeline opencv_weighted_median

find_binary() { find "$root/$build" -type f -name "$1" -perm -u+x | head -n 1; }
tolvane=${BENCH_TOLVANE:-$(find_binary tolvane)}
quirel=${BENCH_QUIREL:-$(find_binary quirel)}
ravlin=$(find_binary ravlin)
pipeline=$(find_binary opencv_pipeline)
median_filter=$(find_binary opencv_weighted_median)
tolvane=$(realpath "$tolvane")
quirel=$(realpath "$quirel")

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), nproc $processors;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tolvane: $tolvane"
echo "quirel:  $quirel"
if grep -qw avx512f /proc/cpuinfo; then
  has_avx512=1
  echo "AVX-512: tolvane runs its AVX-512 search kernel. The kernel selector" \
    "(algorithms/best_search_kernel.cpp) takes no run-time override, so there is no run with" \
    "the AVX2 kernel forced."
else
  has_avx512=0
  echo "No AVX-512 on this processor: tolvane runs its AVX2 search kernel (or the portable one)."
fi

# Runs a command in the current directory, its standard error in $work/err.txt; sets m_wall
# (seconds) and m_peak (peak resident memory, MB). Any failure ends the bench.
measure() {
  local start end status=0
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/peak.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  end=$EPOCHREALTIME
  if ((status != 0)); then
    echo "bench: '$*' failed in $(pwd) with status $status:"
    tail -n 5 "$work/out.txt" "$work/err.txt"
    exit 1
  fi
  m_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  m_peak=$(awk 'END { printf "%.1f", $1 / 1024 }' "$work/peak.txt")
}

# "median min max count" of column COLUMN (default 1) of FILE; "" when it is missing or empty.
stats() {
  [[ -s "$1" ]] || return 0
  awk -v c="${2:-1}" '{ print $c }' "$1" | sort -g | awk '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.3f %.3f %.3f %d\n", m, v[1], v[NR], NR }'
}
median_of() { stats "$@" | awk '{ print $1 }'; }
# "MEDIAN s [MIN .. MAX]" of column COLUMN of FILE.
span() {
  local med lo hi n
  read -r med lo hi n < <(stats "$1" "${2:-1}")
  if ((n > 1)); then printf '%.3f s [%.3f .. %.3f]' "$med" "$lo" "$hi"; else printf '%.3f s' "$med"; fi
}
# The median peak memory (column 2) of FILE, in MB.
peak_of() { stats "$1" 2 | awk '{ printf "%.1f", $1 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print ""; else printf "%.2f\n", a / b }'; }

# The targets table: one column per scene.
columns=()
declare -A result

# Times both sides on the pair in DIR (LEFT and RIGHT there) over disparities 0..MAX_D; TRUTH
# (and MASK), when given, score the maps.
run_scene() {
  local column=$1 title=$2 dir=$3 left=$4 right=$5 max_d=$6 truth=${7:-} mask=${8:-}
  columns+=("$column")
  cd "$dir"
  mkdir -p out cv
  printf '%s\n' "$left" "$right" 0 "$max_d" out/disp1.png out/disp2.png out/occ1.png \
    out/occ2.png 9 0.9 7 2 0 9 9 25 >tolvane_input.txt
  local disparities=$(((max_d + 1 + 15) / 16 * 16))
  echo
  echo "--- $title, disparities 0..$max_d (OpenCV: numDisparities $disparities);" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"

  # Once before the rounds: the caches warm up, and tolvane writes the map both smoothers take
  # (a copy, so that the rounds' own maps cannot change it).
  STEREO_THREADS=1 measure "$tolvane"
  cp out/disp1.png final_left.png
  printf '%s\n' "$left" final_left.png 9 9 25 out/smoothed.png >quirel_input.txt
  measure "$pipeline" "$left" "$right" "$max_d" 1 cv/filtered.png cv/left_raw.png cv/right_raw.png
  measure "$median_filter" "$left" final_left.png 1 cv/smoothed.png

  local k n
  rm -f t_*.txt
  for ((k = 1; k <= rounds; k++)); do
    for n in $counts; do
      STEREO_THREADS=$n measure "$tolvane" --verbose
      echo "$m_wall $m_peak" >>"t_tolvane_$n.txt"
      # The search's M evaluations a second.
      awk '/disparity search/ { for (i = 1; i < NF; i++) if ($(i + 1) == "M") print $i }' \
        "$work/err.txt" >>"t_evals_$n.txt"
      measure "$pipeline" --verbose "$left" "$right" "$max_d" "$n" cv/filtered.png \
        cv/left_raw.png cv/right_raw.png
      echo "$m_wall $m_peak" >>"t_pipeline_$n.txt"
      # StereoSGBM's seconds for the left map.
      awk -F': ' '/StereoSGBM, left map/ { print $3 + 0 }' "$work/err.txt" >>"t_sgbm_$n.txt"
      STEREO_THREADS=$n measure "$quirel"
      echo "$m_wall $m_peak" >>"t_quirel_$n.txt"
      measure "$median_filter" "$left" final_left.png "$n" cv/smoothed.png
      echo "$m_wall $m_peak" >>"t_median_$n.txt"
    done
    echo "  round $k of $rounds done (load average $(cut -d' ' -f1 /proc/loadavg))"
  done

  echo
  echo "| threads | tolvane | OpenCV pipeline | ratio | quirel | OpenCV weighted median | ratio |"
  echo "|---|---|---|---|---|---|---|"
  local t p q m
  for n in $counts; do
    t=$(median_of "t_tolvane_$n.txt"); p=$(median_of "t_pipeline_$n.txt")
    q=$(median_of "t_quirel_$n.txt"); m=$(median_of "t_median_$n.txt")
    result["$column|run|$n"]=$(ratio "$t" "$p")
    result["$column|smooth|$n"]=$(ratio "$q" "$m")
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$(span "t_tolvane_$n.txt")" \
      "$(span "t_pipeline_$n.txt")" "${result["$column|run|$n"]}" "$(span "t_quirel_$n.txt")" \
      "$(span "t_median_$n.txt")" "${result["$column|smooth|$n"]}"
  done

  echo
  echo "| threads | search, M evaluations/s | % of linear | StereoSGBM one map (reference) |" \
    "peak MB: tolvane | OpenCV pipeline | quirel | OpenCV weighted median |"
  echo "|---|---|---|---|---|---|---|---|"
  local one e lo hi evals linear
  one=$(median_of t_evals_1.txt)
  for n in $counts; do
    evals="n/a" linear="n/a"
    if [[ -s "t_evals_$n.txt" ]]; then
      read -r e lo hi _ < <(stats "t_evals_$n.txt")
      evals=$(awk -v e="$e" -v lo="$lo" -v hi="$hi" 'BEGIN { printf "%.0f [%.0f .. %.0f]", e, lo, hi }')
      result["$column|evals|$n"]=$(awk -v e="$e" 'BEGIN { printf "%.0f", e }')
      if [[ -n "$one" ]]; then
        linear=$(awk -v e="$e" -v o="$one" -v n="$n" 'BEGIN { printf "%.0f", 100 * e / (o * n) }')
        result["$column|linear|$n"]=$linear
      fi
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$evals" "$linear" \
      "$( [[ -s "t_sgbm_$n.txt" ]] && span "t_sgbm_$n.txt" || echo n/a)" \
      "$(peak_of "t_tolvane_$n.txt")" "$(peak_of "t_pipeline_$n.txt")" \
      "$(peak_of "t_quirel_$n.txt")" "$(peak_of "t_median_$n.txt")"
  done

  if [[ -n "$truth" && -n "$ravlin" ]]; then
    # How good each side's maps are, so that a fast poor map does not pass for a win. OpenCV's
    # maps are 0 (read as disparity 0) where SGBM finds none, in the left numDisparities columns.
    local scored=(--estimate-range 0 "$max_d") f
    [[ -z "$mask" ]] || scored+=(--mask "$mask")
    echo
    echo "accuracy against the ground truth${mask:+ (non-occluded pixels)}: bad 2.0 / mean abs error"
    for f in "final_left.png:tolvane" "cv/filtered.png:OpenCV pipeline (WLS filtered)" \
      "out/smoothed.png:quirel" "cv/smoothed.png:OpenCV weighted median"; do
      # With a mask the non-occluded pixels' figures come first.
      "$ravlin" "${scored[@]}" "${f%%:*}" "$truth" 2>/dev/null | awk -v n="${f#*:}" '
        /^bad 2.0/ { b = $3 } /^mean abs error/ { e = $4 }
        END { printf "  %-32s %6s %%  %7s\n", n, b, e }' || true
    done
  fi
  cd "$root"
}

if aloe=$(tools/fetch_aloe.sh); then
  mkdir -p "$work/aloe"
  ln -s "$aloe/aloeL.jpg" "$work/aloe/left.jpg"
  ln -s "$aloe/aloeR.jpg" "$work/aloe/right.jpg"
  run_scene "Aloe" "Aloe 1282 x 1110 (photograph from opencv-doc)" "$work/aloe" left.jpg \
    right.jpg 230 "$aloe/aloeGT.png"
else
  echo "No Aloe photograph (see the line above): Aloe is left out."
fi

if [[ -d "$middlebury/$scene" && -f "$middlebury/$scene/calib.txt" ]]; then
  ndisp=$(awk -F= '$1 == "ndisp" { print $2 + 0 }' "$middlebury/$scene/calib.txt")
  mkdir -p "$work/scene"
  for f in im0.png im1.png disp0GT.pfm mask0nocc.png; do
    [[ ! -e "$middlebury/$scene/$f" ]] || ln -s "$(realpath "$middlebury/$scene/$f")" "$work/scene/$f"
  done
  truth="" mask=""
  [[ ! -e "$work/scene/disp0GT.pfm" ]] || truth=$work/scene/disp0GT.pfm
  [[ ! -e "$work/scene/mask0nocc.png" ]] || mask=$work/scene/mask0nocc.png
  run_scene "$scene" "Middlebury 2014 $scene, quarter size" "$work/scene" im0.png im1.png \
    $((ndisp - 1)) "$truth" "$mask"
else
  echo "No Middlebury scene $scene under $middlebury: it is left out."
fi

((${#columns[@]} > 0)) || exit 0

# The targets: "KEY|N|label|op|goal" with N the thread count (the row is left out when it is not
# among the counts run).
rows=()
for n in $counts; do
  if ((n == 1)); then
    rows+=("run|1|tolvane / OpenCV pipeline, 1 thread|<=|0.6")
  else
    rows+=("run|$n|tolvane / OpenCV pipeline, $n threads|<=|0.5")
  fi
done
for n in $counts; do
  if ((n == 1)); then
    rows+=("smooth|1|quirel / OpenCV weighted median, 1 thread|<=|0.4")
  else
    rows+=("smooth|$n|quirel / OpenCV weighted median, $n threads|<=|0.25")
  fi
done
if ((has_avx512)); then
  rows+=("evals|1|search M evaluations/s, one AVX-512 core|>=|1500")
else
  rows+=("evals|1|search M evaluations/s, one AVX2 core|>=|1000")
fi
rows+=("linear|8|search, % of linear scaling to 8 threads|>=|75")

echo
echo "--- targets (load average now $(cut -d' ' -f1-3 /proc/loadavg))"
printf '| target | goal |'
for c in "${columns[@]}"; do printf ' %s |' "$c"; done
echo
printf '|---|---|'
for c in "${columns[@]}"; do printf -- '---|'; done
echo
for row in "${rows[@]}"; do
  IFS='|' read -r key n label op goal <<<"$row"
  printf '| %s | %s %s |' "$label" "$op" "$goal"
  for c in "${columns[@]}"; do
    v=${result["$c|$key|$n"]:-}
    if [[ -z "$v" ]]; then
      printf ' n/a |'
    else
      awk -v v="$v" -v g="$goal" -v op="$op" \
        'BEGIN { ok = op == "<=" ? v <= g : v >= g; printf " %s %s |", v, ok ? "met" : "missed" }'
    fi
  done
  echo
done
((has_avx512 == 0)) || echo "| search M evaluations/s, one AVX2 core | >= 1000 | n/a: no run-time" \
  "kernel override |"
[[ " $counts " == *" 8 "* ]] || echo "(no run at 8 threads: the scaling target is n/a)"
