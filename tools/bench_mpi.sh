#!/usr/bin/env bash
# Wall times of one per-trial run on this machine in one process and on MPI
# ranks, and the resident memory of the ranks:
#
#   tools/bench_mpi.sh [-r REPEATS] [-t TRIALS] [-s STEPS] [-v VARIANT] [-o OPTIONS] [LAYOUT...]
#
# A layout is RANKSxTHREADS (default: 1x15 3x5 15x1), or "radsim" for
# `radsim run --threads` of all processors. Every layout runs
# `VARIANT --streams per-trial --seed 1 --trials TRIALS --steps STEPS`
# (default far, 600 trials, 1,000,000 steps) and OPTIONS (more options of
# radsim run, one word) REPEATS times (default 3), the
# layouts taking turns, so that a change of the load on the machine falls
# on all of them alike. Each line: layout, repeat, wall seconds of the whole
# job (launcher start-up included), the wall and CPU seconds the run
# summary gives (from before the run's initialisation to its last trial;
# the CPU time summed over the ranks), the share of the processors that other
# work kept busy in the two seconds before the run (0 on a quiet machine),
# and the largest VmRSS, RssShmem and Pss of a rank in MiB and the sum
# of Pss over the ranks (sampled every 0.2 s). The report and the distance
# files of every run are compared with those of the first; a difference
# stops the script. Binding: none, so that a rank's threads may use every
# processor (Open MPI binds each of one or two ranks to one core otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=3 trials=600 steps=1000000 variant=far options=""
while getopts "r:t:s:v:o:" o; do
  case $o in
    r) repeats=$OPTARG ;; t) trials=$OPTARG ;; s) steps=$OPTARG ;; v) variant=$OPTARG ;; o) options=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
layouts=("$@")
[ ${#layouts[@]} -gt 0 ] || layouts=(1x15 3x5 15x1)
build=${BUILD:-build}
[ "$(id -u)" = 0 ] && export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2206
args=(run "$variant" --streams per-trial --seed 1 --trials "$trials" --steps "$steps" --no-progress
  --summary summary.json $options)

# Largest VmRSS, RssShmem, Pss and huge-page memory (kB) of process $2 and its children (the
# ranks under the launcher), every 0.2 s, until the file $1.stop appears;
# then the maxima over the processes.
sample() {
  local out=$1 job=$2
  declare -A rss shm pss huge
  while [ ! -e "$out.stop" ]; do
    for p in $job $(pgrep -P "$job" || true); do
      local r s q h
      r=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || true)
      s=$(awk '/^RssShmem/ {print $2}' "/proc/$p/status" 2>/dev/null || true)
      q=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || true)
      h=$(awk '/^(AnonHugePages|ShmemPmdMapped):/ {h += $2} END {print h + 0}' "/proc/$p/smaps_rollup" 2>/dev/null || true)
      [ -n "$r" ] && [ "$r" -gt "${rss[$p]:-0}" ] && rss[$p]=$r
      [ -n "$s" ] && [ "$s" -gt "${shm[$p]:-0}" ] && shm[$p]=$s
      [ -n "$q" ] && [ "$q" -gt "${pss[$p]:-0}" ] && pss[$p]=$q
      [ -n "$h" ] && [ "$h" -gt "${huge[$p]:-0}" ] && huge[$p]=$h
    done
    sleep 0.2
  done
  local mr=0 ms=0 mp=0 mh=0 sp=0
  for p in "${!rss[@]}"; do
    [ "${rss[$p]}" -gt $mr ] && mr=${rss[$p]}
    [ "${shm[$p]:-0}" -gt $ms ] && ms=${shm[$p]:-0}
    [ "${pss[$p]:-0}" -gt $mp ] && mp=${pss[$p]:-0}
    [ "${huge[$p]:-0}" -gt $mh ] && mh=${huge[$p]:-0}
    sp=$((sp + ${pss[$p]:-0}))
  done
  echo "$((mr / 1024)) $((ms / 1024)) $((mp / 1024)) $((mh / 1024)) $((sp / 1024))" > "$out"
}

# The share of the processors busy over the next two seconds, from /proc/stat.
busy() {
  local a b
  read -r -a a < /proc/stat
  sleep 2
  read -r -a b < /proc/stat
  local total=0 idle i
  for ((i = 1; i < ${#a[@]}; i++)); do total=$((total + b[i] - a[i])); done
  idle=$((b[4] - a[4] + b[5] - a[5]))
  echo "scale=2; ($total - $idle) / $total" | bc -l
}

printf "%-7s %6s %8s %8s %8s %6s %8s %8s %8s %8s %8s\n" layout repeat wall_s run_s cpu_s busy \
  rss_MiB shm_MiB pss_MiB huge_MiB pss_sum
for ((rep = 1; rep <= repeats; rep++)); do
  for layout in "${layouts[@]}"; do
    d="$work/$layout.$rep"
    mkdir -p "$d"
    load=$(busy)
    t0=$(date +%s.%N)
    if [ "$layout" = radsim ]; then
      (cd "$d" && exec "$OLDPWD/$build/radsim" "${args[@]}" > report.txt) &
    else
      ranks=${layout%x*} threads=${layout#*x}
      (cd "$d" && exec mpirun -n "$ranks" --bind-to none --oversubscribe \
        "$OLDPWD/$build/radsim_mpi" "${args[@]}" --threads "$threads" > report.txt) &
    fi
    job=$!
    sample "$d/mem" $job &
    sampler=$!
    wait $job
    t1=$(date +%s.%N)
    touch "$d/mem.stop"
    wait $sampler
    read -r rss shm pss huge pss_sum < "$d/mem"
    run_s=$(sed -n 's/.*"wall_time_s": \([0-9.e+-]*\).*/\1/p' "$d/summary.json")
    cpu_s=$(sed -n 's/.*"cpu_time_s": \([0-9.e+-]*\).*/\1/p' "$d/summary.json")
    printf "%-7s %6d %8.2f %8.2f %8.1f %6s %8s %8s %8s %8s %8s\n" "$layout" "$rep" "$(echo "$t1 - $t0" | bc -l)" \
      "$run_s" "$cpu_s" "$load" "$rss" "$shm" "$pss" "$huge" "$pss_sum"
    first="$work/${layouts[0]}.1"
    for f in report.txt rd12_001.out rd13_001.out; do
      [ -e "$d/$f" ] || continue
      cmp -s "$first/$f" "$d/$f" || { echo "$layout run $rep: $f differs from ${layouts[0]} run 1" >&2; exit 1; }
    done
  done
done
