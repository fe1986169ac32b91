#!/usr/bin/env bash
# Wall time of one run against the number of threads, with the Gaussian
# deviates read from the table and evaluated as drawn:
#
#   tools/bench_threads.sh [-r REPEATS] [-t TRIALS] [-s STEPS] [-T "1 2 4 8 15"] VARIANT 'RADSIM [OPTIONS]'
#
# Each line: threads, table yes|no, the best wall time of REPEATS runs (s),
# its speed-up over the same table choice on one thread, and the wall time
# per simulated step of the whole run (ns). The run is
# `RADSIM run VARIANT --trials TRIALS --steps STEPS --threads T
# --gaussian-table yes|no` plus the given options, e.g.
#   tools/bench_threads.sh -t 1000 far 'build/radsim --streams per-trial'
set -euo pipefail
repeats=2 trials=200 steps=1000000 list="1 2 4 8 15"
while getopts "r:t:s:T:" o; do
  case $o in
    r) repeats=$OPTARG ;; t) trials=$OPTARG ;; s) steps=$OPTARG ;; T) list=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: $0 [-r REPEATS] [-t TRIALS] [-s STEPS] [-T THREADS] VARIANT 'RADSIM [OPTIONS]'" >&2; exit 2; }
variant=$1 bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exe=${bin%% *} own=""
[ "$exe" = "$bin" ] || own=${bin#* }

printf '%7s %5s %10s %9s %10s\n' threads table wall_s speedup ns/step
for table in yes no; do
  one=""
  for t in $list; do
    best=""
    for ((i = 0; i < repeats; i++)); do
      # shellcheck disable=SC2086
      "$exe" run "$variant" --trials "$trials" --steps "$steps" --threads "$t" --gaussian-table "$table" \
        $own --output-dir "$work" --trial-log "$work/log.csv" --summary "$work/s.json" > /dev/null
      w=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["wall_time_s"])' "$work/s.json")
      if [ -z "$best" ] || awk -v a="$w" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$w; fi
    done
    [ -n "$one" ] || one=$best
    n=$(awk -F, 'NR > 1 { s += $3 } END { print s }' "$work/log.csv")
    awk -v t="$t" -v tab="$table" -v w="$best" -v o="$one" -v n="$n" \
      'BEGIN { printf "%7d %5s %10.2f %9.2f %10.2f\n", t, tab, w, o / w, 1e9 * w / n }'
  done
done
