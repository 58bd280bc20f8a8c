#!/usr/bin/env bash
# Speed and memory of both programs on a real photograph, stage by stage and as whole runs,
# against the plain functions and against OpenCV's StereoSGBM.
#
#   tools/bench.sh                      # everything (some ten minutes on two cores)
#   BENCH_ROUNDS=9 tools/bench.sh       # rounds of the whole runs (default 5)
#   BENCH_PLAIN_ROUNDS=1 tools/bench.sh # runs of the slow plain compositions (default 2)
#   BENCH_PLAIN=0 tools/bench.sh        # nothing plain: no per-stage plain times, no plain runs
#   BENCH_GENERATED=0 tools/bench.sh    # the photograph only, not the generated pairs
#   BENCH_NOISY=wta tools/bench.sh      # smooth tolvane's unfilled map even with OpenCV
#   BENCH_VERSUS=0 tools/bench.sh       # without the comparison with OpenCV's whole programs
#   BENCH_ONLY=versus tools/bench.sh    # only that comparison (tools/bench_versus_opencv.sh)
#
# Builds Release with the benchmarks in build-bench. The pairs, the photograph first (the figures
# that count), the generated pairs as a second line:
#   Aloe, 1282 x 1110, disparities 0..230: the left and right photograph and the ground truth of
#     Debian's opencv-doc package, fetched once by tools/fetch_aloe.sh into a cache outside the
#     repository (without apt or network, one line says so and only the generated pairs run);
#   Aloe at half size, 641 x 555, 0..115: each pixel the rounded mean of a 2 x 2 block
#     (bench/half_size_image);
#   generated textured pairs of 1282 x 1110 over 0..230 and 450 x 375 over 0..60.
# For each pair: bench_stages' per-stage times, plain and fast (with a check that both give the
# same maps); then BENCH_ROUNDS rounds in turns of the whole runs: tolvane, StereoSGBM 3-way for
# one map (best of 3 within the round; when OpenCV's development files are installed), quirel on
# tolvane's final left map and quirel on a noisy map (StereoBM's raw left map with OpenCV,
# otherwise tolvane's unfilled winner-takes-all map), and in BENCH_PLAIN_ROUNDS of the rounds,
# spread over them, the plain compositions: plain_stereo_run and plain_smooth_run on both maps
# (their output files compared with the programs'). Each figure is the median and range over its
# runs; peak memory is the peak resident set. Runs go to one command at a time, so the figures
# move with whatever else the machine runs: the load average is printed with each pair.
# Then the Google Benchmark target and a table of the medians against the targets (the ratio to
# StereoSGBM's one map as a reference only). Last, tools/bench_versus_opencv.sh: both programs
# beside the OpenCV programs a user runs instead, as whole processes at 1, 2, 4, 8 and all
# threads, with its own targets table.
set -euo pipefail
cd "$(dirname "$0")/.."
case ${BENCH_ONLY:-} in
  "") ;;
  versus) exec tools/bench_versus_opencv.sh ;;
  *)
    echo "bench: BENCH_ONLY can only be 'versus', not '$BENCH_ONLY'"
    exit 2
    ;;
esac
root=$(pwd)
build=${BENCH_BUILD_DIR:-build-bench}
plain=${BENCH_PLAIN:-1}
rounds=${BENCH_ROUNDS:-5}
plain_rounds=${BENCH_PLAIN_ROUNDS:-2}
generated=${BENCH_GENERATED:-1}
noisy_choice=${BENCH_NOISY:-bm}
threads=${STEREO_THREADS:-${TOLVANE_THREADS:-$(nproc 2>/dev/null || echo 2)}}
export STEREO_THREADS=$threads
export LC_ALL=C
for v in rounds plain_rounds threads; do
  if ! [[ ${!v} =~ ^[0-9]+$ ]]; then
    echo "bench: ${v} must be a whole number, not '${!v}'"
    exit 2
  fi
done
((rounds >= 1)) || rounds=1
[[ "$plain" == 1 ]] || plain_rounds=0
((plain_rounds <= rounds)) || plain_rounds=$rounds

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quiet() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }; }
quiet cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTEREO_BENCH=ON -DBUILD_TESTING=OFF
quiet cmake --build "$build" -j2 --target stereo_bench bench_stages tolvane quirel ravlin \
  make_stereo_pair plain_stereo_run plain_smooth_run half_size_image
# OpenCV is for comparison only: when it does not build, the rest runs without it.
with_opencv=0
known=$(cmake --build "$build" --target help)
if grep -x '\.\.\. bench_opencv' <<<"$known" >/dev/null; then
  if cmake --build "$build" -j2 --target bench_opencv >"$work/opencv_build.log" 2>&1; then
    with_opencv=1
  else
    echo "bench_opencv does not build; the OpenCV figures are left out:"
    tail -n 5 "$work/opencv_build.log"
  fi
else
  echo "No OpenCV development files (libopencv-dev): no StereoSGBM times, and the noisy map is" \
    "tolvane's own."
fi

find_binary() { find "$root/$build" -type f -name "$1" -perm -u+x | head -n 1; }
stages=$(find_binary bench_stages)
generator=$(find_binary make_stereo_pair)
tolvane=$(find_binary tolvane)
quirel=$(find_binary quirel)
ravlin=$(find_binary ravlin)
opencv=""
((with_opencv == 0)) || opencv=$(find_binary bench_opencv)
gbench=$(find_binary stereo_bench)
plain_run=$(find_binary plain_stereo_run)
plain_smooth=$(find_binary plain_smooth_run)
halver=$(find_binary half_size_image)

# Runs a command in the current directory, its output in $work/out.txt and $work/err.txt; sets
# m_wall (seconds), m_cpu (processor seconds, user and system, of every thread), m_peak (peak
# resident memory, MB) and m_status.
measure() {
  local start end
  m_status=0
  start=$EPOCHREALTIME
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f "%M %U %S" -o "$work/peak.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" ||
      m_status=$?
  else
    python3 -c 'import resource, subprocess, sys
status = subprocess.run(sys.argv[2:]).returncode
u = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%d %f %f\n" % (u.ru_maxrss, u.ru_utime, u.ru_stime))
sys.exit(status)' "$work/peak.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || m_status=$?
  fi
  end=$EPOCHREALTIME
  m_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  read -r m_peak m_cpu < <(awk 'END { printf "%.1f %.3f\n", $1 / 1024, $2 + $3 }' "$work/peak.txt")
}

# measure, and the end of the bench when the command fails.
measure_or_die() {
  measure "$@"
  if ((m_status != 0)); then
    echo "bench: '$*' failed in $(pwd) with status $m_status:"
    tail -n 5 "$work/out.txt" "$work/err.txt"
    exit 1
  fi
}

# "median min max count" of column COLUMN (default 1) of FILE; "" when it is empty.
stats() {
  [[ -s "$1" ]] || return 0
  awk -v c="${2:-1}" '{ print $c }' "$1" | sort -g | awk '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.3f %.3f %.3f %d\n", m, v[1], v[NR], NR }'
}
# "MEDIAN s [MIN .. MAX]" of a stats line (or of one run).
span() {
  local med lo hi n
  read -r med lo hi n <<<"$1"
  if ((n > 1)); then
    printf '%7.3f s [%.3f .. %.3f]' "$med" "$lo" "$hi"
  else
    printf '%7.3f s (one run)     ' "$med"
  fi
}
median_of() { awk '{ print $1 }' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print ""; else printf "%.2f\n", a / b }'; }

# The summary table: one column per pair, one row per target.
columns=()
declare -A summary
mismatches=()
note() { summary["$1|$2"]=$3; }

# Times everything on the pair in DIR (left and right image named LEFT and RIGHT there) over
# disparities 0..MAX_D. TRUTH, when given, is the ground truth of the left image at this size.
run_pair() {
  local column=$1 title=$2 dir=$3 left=$4 right=$5 max_d=$6 truth=${7:-}
  columns+=("$column")
  mkdir -p "$dir/out" "$dir/plain"
  echo
  echo "=== $title, disparities 0..$max_d   (load average $(cut -d' ' -f1-3 /proc/loadavg))"

  echo "  stages (bench_stages, $threads threads):"
  local stage_args=("$dir/$left" "$dir/$right" 0 "$max_d" 9 9)
  [[ "$plain" == 1 ]] || stage_args+=(fast-only)
  if ! "$stages" "${stage_args[@]}" >"$dir/stages.txt"; then
    mismatches+=("$title: bench_stages (plain and fast stages)")
  fi
  sed 's/^/  /' "$dir/stages.txt"

  cd "$dir"
  printf '%s\n' "$left" "$right" 0 "$max_d" out/disp1.png out/disp2.png out/occ1.png \
    out/occ2.png 9 0.9 7 2 0 9 9 25 >tolvane_input.txt
  printf '%s\n' "$left" out/disp1.png 9 9 25 out/final_smoothed.png >quirel_final_input.txt
  printf '%s\n' "$left" noisy.png 9 9 25 out/noisy_smoothed.png >quirel_noisy_input.txt

  # The one-thread run first: it warms the caches and writes the final map quirel smooths.
  rm -f t_*.txt
  STEREO_THREADS=1 measure_or_die "$tolvane"
  echo "$m_wall $m_peak $m_cpu" >t_one.txt

  # The noisy map, and OpenCV's times for one map against our search's.
  local sgbm_ok=0 noisy_from=""
  if [[ -n "$opencv" ]]; then
    if "$opencv" "$left" "$right" "$max_d" 9 "$threads" noisy_bm.png >opencv.txt 2>"$work/err.txt"
    then
      sgbm_ok=1
      # Against the search of both maps as tolvane runs it (at once, with more than one thread).
      awk '/disparity search|both maps at once/ {
             for (k = 1; k <= NF; k++) if ($k == "fast") ours = $(k + 1) }
           FNR == NR { next }
           { printf "  %-32s %7.3f s for one map; our search %.3f s a map, %s / ours %.2f\n",
               $1, $2, ours / 2, $1, $2 / (ours / 2) }' stages.txt opencv.txt
      [[ "$noisy_choice" == wta ]] || { cp noisy_bm.png noisy.png; noisy_from="StereoBM's raw map"; }
    else
      echo "  bench_opencv failed on this pair; no OpenCV figures: $(head -n 1 "$work/err.txt")"
    fi
  fi
  if [[ -z "$noisy_from" ]]; then
    # tolvane's first map is the winner-takes-all search; its next output lies in a directory
    # that does not exist, so the run ends there (status 1) and that map stays.
    mkdir -p wta
    printf '%s\n' "$left" "$right" 0 "$max_d" wta/disp1.png wta/disp2.png no-such-directory/occ1.png \
      no-such-directory/occ2.png 9 0.9 7 2 0 9 9 25 >tolvane_wta.txt
    "$tolvane" tolvane_wta.txt >"$work/out.txt" 2>&1 || true
    if [[ -s wta/disp1.png ]]; then
      cp wta/disp1.png noisy.png
      noisy_from="tolvane's unfilled winner-takes-all map"
    else
      echo "  no winner-takes-all map from tolvane: $(tail -n 1 "$work/out.txt")"
    fi
  fi

  # One line a run in t_NAME.txt: wall time, peak memory, processor time, and for the plain
  # smoothing the time of its pass.
  record() { echo "$m_wall $m_peak $m_cpu${2:+ $2}" >>"t_$1.txt"; }
  local k sgbm plain_now line
  echo "  rounds (wall time in s: tolvane, SGBM one map, quirel final map and noisy map;" \
    "then the plain runs):"
  for ((k = 1; k <= rounds; k++)); do
    line="    round $k:"
    measure_or_die "$tolvane"
    record tolvane
    line+=$(printf ' tolvane %.3f' "$m_wall")
    if ((sgbm_ok)); then
      sgbm=$("$opencv" "$left" "$right" "$max_d" 9 "$threads" 2>/dev/null |
        awk '$1 == "opencv_sgbm_3way" { print $2 }') || sgbm=""
      if [[ -n "$sgbm" ]]; then
        echo "$sgbm" >>t_sgbm.txt
        ratio "$m_wall" "$sgbm" >>t_ratio.txt
        line+=$(printf '  SGBM %.3f' "$sgbm")
      fi
    fi
    measure_or_die "$quirel" quirel_final_input.txt
    record qfinal
    line+=$(printf '  quirel %.3f' "$m_wall")
    if [[ -n "$noisy_from" ]]; then
      measure_or_die "$quirel" quirel_noisy_input.txt
      record qnoisy
      line+=$(printf ' %.3f' "$m_wall")
    fi
    # The plain runs in plain_rounds of the rounds, spread evenly over them.
    plain_now=$(((k * plain_rounds) / rounds - ((k - 1) * plain_rounds) / rounds))
    if ((plain_now > 0)); then
      measure_or_die "$plain_run" "$left" "$right" 0 "$max_d" plain
      record plain
      line+=$(printf '  plain %.3f' "$m_wall")
      measure_or_die "$plain_smooth" "$left" out/disp1.png 9 9 25 plain/final_smoothed.png
      record pfinal "$(awk '{ print $2 }' "$work/out.txt")"
      line+=$(printf ' %.3f' "$m_wall")
      if [[ -n "$noisy_from" ]]; then
        measure_or_die "$plain_smooth" "$left" noisy.png 9 9 25 plain/noisy_smoothed.png
        record pnoisy "$(awk '{ print $2 }' "$work/out.txt")"
        line+=$(printf ' %.3f' "$m_wall")
      fi
    fi
    echo "$line"
  done

  # Same files from the programs and from the plain compositions.
  local same_run="" same_final="" same_noisy="" f
  if [[ -s t_plain.txt ]]; then
    same_run="maps identical"
    for f in disp1.png disp2.png occ1.png occ2.png; do
      cmp -s "plain/$f" "out/$f" || same_run="MAPS DIFFER ($f)"
    done
    [[ "$same_run" == "maps identical" ]] || mismatches+=("$title: tolvane and plain_stereo_run")
    same_final="map identical"
    cmp -s plain/final_smoothed.png out/final_smoothed.png || {
      same_final="MAPS DIFFER"
      mismatches+=("$title: quirel and plain_smooth_run, final map")
    }
    if [[ -s t_pnoisy.txt ]]; then
      same_noisy="map identical"
      cmp -s plain/noisy_smoothed.png out/noisy_smoothed.png || {
        same_noisy="MAPS DIFFER"
        mismatches+=("$title: quirel and plain_smooth_run, noisy map")
      }
    fi
  fi

  # One line of figures for the runs in t_NAME.txt, then NOTE.
  show() {
    [[ -s "t_$2.txt" ]] || return 0
    printf '    %-27s %s  cpu %7.3f s  peak %6.1f MB%s\n' "$1" "$(span "$(stats "t_$2.txt")")" \
      "$(median_of "$(stats "t_$2.txt" 3)")" "$(median_of "$(stats "t_$2.txt" 2)")" "${3:+   $3}"
  }
  echo "  whole runs, $rounds rounds in turns, plain runs in $plain_rounds of them" \
    "(wall time median [min .. max]; medians of processor time and peak memory):"
  show "tolvane" tolvane
  show "tolvane, one thread" one
  [[ ! -s t_sgbm.txt ]] ||
    printf '    %-27s %s   one map, best of 3 a round\n' "StereoSGBM 3-way" "$(span "$(stats t_sgbm.txt)")"
  show "plain composition" plain "$same_run"
  show "quirel, final map" qfinal
  [[ ! -s t_pfinal.txt ]] || show "plain smoothing, final map" pfinal \
    "$same_final; pass $(span "$(stats t_pfinal.txt 4)" | sed 's/  *$//')"
  show "quirel, noisy map" qnoisy "$noisy_from"
  [[ ! -s t_pnoisy.txt ]] || show "plain smoothing, noisy map" pnoisy \
    "$same_noisy; pass $(span "$(stats t_pnoisy.txt 4)" | sed 's/  *$//')"

  local r t p qf qn pfp pnp t_peak p_peak qf_peak qn_peak pf_peak pn_peak
  r=$(stats t_ratio.txt); t=$(stats t_tolvane.txt); p=$(stats t_plain.txt)
  qf=$(stats t_qfinal.txt); qn=$(stats t_qnoisy.txt)
  pfp=$(stats t_pfinal.txt 4); pnp=$(stats t_pnoisy.txt 4)
  t_peak=$(median_of "$(stats t_tolvane.txt 2)"); p_peak=$(median_of "$(stats t_plain.txt 2)")
  qf_peak=$(median_of "$(stats t_qfinal.txt 2)"); qn_peak=$(median_of "$(stats t_qnoisy.txt 2)")
  pf_peak=$(median_of "$(stats t_pfinal.txt 2)"); pn_peak=$(median_of "$(stats t_pnoisy.txt 2)")

  # The ratios of medians, and the summary's cells.
  local x_sgbm x_plain x_final x_noisy x_peak x_qpeak
  x_sgbm=$(ratio "$(median_of "$r")" 1)
  x_plain=$(ratio "$(median_of "$p")" "$(median_of "$t")")
  x_final=$(ratio "$(median_of "$pfp")" "$(median_of "$qf")")
  x_noisy=$(ratio "$(median_of "$pnp")" "$(median_of "$qn")")
  x_peak=$(ratio "$t_peak" "$p_peak")
  x_qpeak=$(ratio "$(printf '%s\n' "$qf_peak" "$qn_peak" | sort -g | tail -n 1)" \
    "$(printf '%s\n' "$pf_peak" "$pn_peak" | sort -g | tail -n 1)")
  local round_range=""
  [[ -z "$r" ]] || round_range=" [$(cut -d' ' -f2 <<<"$r") .. $(cut -d' ' -f3 <<<"$r")]"
  echo "  ratios: tolvane / SGBM ${x_sgbm:-n/a}${round_range} round by round; of medians:" \
    "plain run / tolvane ${x_plain:-n/a}, plain pass / quirel: final map ${x_final:-n/a}," \
    "noisy map ${x_noisy:-n/a}"
  note "$column" sgbm "$x_sgbm"
  note "$column" plain "$x_plain"
  note "$column" final "$x_final"
  note "$column" noisy "$x_noisy"
  note "$column" peak "$x_peak"
  note "$column" qpeak "$x_qpeak"

  if [[ -n "$truth" && -n "$ravlin" ]]; then
    # How good the maps are, so that a fast wrong map does not pass for progress.
    echo "  accuracy against the ground truth (bad 2.0 / mean abs error / without estimate):"
    local m name
    for m in "out/disp1.png:tolvane" "out/final_smoothed.png:quirel on tolvane's map" \
      "noisy.png:noisy map" "out/noisy_smoothed.png:quirel on the noisy map"; do
      name=${m#*:}
      [[ -s "${m%%:*}" ]] || continue
      "$ravlin" --estimate-range 0 "$max_d" "${m%%:*}" "$truth" 2>/dev/null | awk -v n="$name" '
        /^bad 2.0/ { b = $3 } /^mean abs error/ { e = $4 } /^without estimate/ { u = $3 }
        END { printf "    %-30s %6s %%  %7s  %6s %%\n", n, b, e, u }' || true
    done
  fi
  cd "$root"
}

echo "threads: $threads   rounds: $rounds (plain runs: $plain_rounds)   processor:" \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

if aloe=$(tools/fetch_aloe.sh); then
  mkdir -p "$work/aloe" "$work/aloe_half"
  ln -s "$aloe/aloeL.jpg" "$work/aloe/left.jpg"
  ln -s "$aloe/aloeR.jpg" "$work/aloe/right.jpg"
  # "W x H -> W/2 x H/2"
  sizes=$("$halver" "$aloe/aloeL.jpg" "$work/aloe_half/left.png")
  "$halver" "$aloe/aloeR.jpg" "$work/aloe_half/right.png" >/dev/null
  run_pair "Aloe" "Aloe ${sizes%% ->*} (photograph from opencv-doc)" "$work/aloe" left.jpg \
    right.jpg 230 "$aloe/aloeGT.png"
  run_pair "Aloe half" "Aloe ${sizes##*-> } (2 x 2 box average)" "$work/aloe_half" left.png \
    right.png 115
else
  echo "No Aloe photograph (see the line above): timing the generated pairs only."
  generated=1
fi

if [[ "$generated" == 1 ]]; then
  for size in "1282 1110 230" "450 375 60"; do
    read -r w h max_d <<<"$size"
    dir="$work/pair_${w}x${h}"
    mkdir -p "$dir"
    "$generator" "$w" "$h" "$max_d" "$dir" >/dev/null
    run_pair "gen ${w}x${h}" "generated pair ${w} x ${h}" "$dir" left.png right.png "$max_d" \
      "$dir/truth.png"
  done
fi

echo
echo "=== Google Benchmark (synthetic pair, fixed seed)"
"$gbench" --benchmark_counters_tabular=true

echo
echo "=== summary: medians against the targets (load average now $(cut -d' ' -f1-3 /proc/loadavg))"
rows=("sgbm|tolvane / SGBM 3-way one map|ref|"
  "plain|plain composition / tolvane|>=|20"
  "final|plain pass / quirel, final map|>=|10"
  "noisy|plain pass / quirel, noisy map|>=|10"
  "peak|tolvane peak / plain run's|<=|1"
  "qpeak|quirel peak / plain run's|<=|1")
printf '%-32s %-6s' "" target
for c in "${columns[@]}"; do printf ' %15s' "$c"; done
echo
for row in "${rows[@]}"; do
  IFS='|' read -r key label op goal <<<"$row"
  printf '%-32s %-6s' "$label" "$op $goal"
  for c in "${columns[@]}"; do
    v=${summary["$c|$key"]:-}
    if [[ -z "$v" ]]; then
      printf ' %15s' "n/a"
    elif [[ "$op" == ref ]]; then
      printf ' %15s' "$v"
    else
      verdict=$(awk -v v="$v" -v g="$goal" -v op="$op" \
        'BEGIN { ok = op == "<=" ? v <= g : v >= g; print ok ? "ok" : "MISSED" }')
      printf ' %15s' "$v $verdict"
    fi
  done
  echo
done
if [[ "${BENCH_VERSUS:-1}" != 0 ]]; then
  tools/bench_versus_opencv.sh
fi
if ((${#mismatches[@]} > 0)); then
  echo
  echo "Different results (a fault to look into):"
  printf '  %s\n' "${mismatches[@]}"
  exit 1
fi
