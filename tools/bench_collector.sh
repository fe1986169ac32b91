#!/usr/bin/env bash
# How many short per-trial trials a second the engine adds, against the
# number of threads: with trials of a step or two the run is bound by how
# fast finished trials reach the accumulators in trial order, not by their
# work.
#
#   tools/bench_collector.sh [-r REPEATS] [-t TRIALS] [-s STEPS] [-T "1 2 8 15"] 'RADSIM [OPTIONS]' ...
#
# For each binary (with its options, one quoted word) and thread count, one
# line: the median, least and most trials a second of REPEATS runs (trials
# over the summary's wall time), and the median CPU seconds of a run. The
# run is `RADSIM run near --streams per-trial --trials TRIALS --steps STEPS
# --threads T --distance-files no` plus the given options, e.g.
#   tools/bench_collector.sh build/radsim 'build/radsim --trial-log /tmp/log.csv'
# Quote the machine's load (uptime) with the figures: on a shared machine a
# preempted thread holding the trial in front stalls the whole run.
set -euo pipefail
repeats=5 trials=2000000 steps=2 list="1 2 8 15"
while getopts "r:t:s:T:" o; do
  case $o in
    r) repeats=$OPTARG ;; t) trials=$OPTARG ;; s) steps=$OPTARG ;; T) list=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-r REPEATS] [-t TRIALS] [-s STEPS] [-T THREADS] 'RADSIM [OPTIONS]' ..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "# $(uptime)"
printf '%-44s %7s %12s %12s %12s %8s\n' binary threads median_per_s least_per_s most_per_s cpu_s
for bin in "$@"; do
  exe=${bin%% *} own=""
  [ "$exe" = "$bin" ] || own=${bin#* }
  for t in $list; do
    : > "$work/rates"
    for ((i = 0; i < repeats; i++)); do
      # shellcheck disable=SC2086
      "$exe" run near --streams per-trial --trials "$trials" --steps "$steps" --threads "$t" --distance-files no \
        $own --summary "$work/s.json" > /dev/null
      python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["trials_run"]/d["wall_time_s"], d["cpu_time_s"])' \
        "$work/s.json" >> "$work/rates"
    done
    python3 - "$work/rates" "$bin" "$t" <<'PY'
import statistics, sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1])]
rates = sorted(r for r, _ in rows)
cpu = statistics.median(c for _, c in rows)
print(f"{sys.argv[2][:44]:<44} {sys.argv[3]:>7} {statistics.median(rates):12.0f} {rates[0]:12.0f} {rates[-1]:12.0f} {cpu:8.2f}")
PY
  done
done
