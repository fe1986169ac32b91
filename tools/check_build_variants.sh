#!/usr/bin/env bash
# Builds radsim as Release and Debug with g++ and clang++ (the g++ Release
# one taken from RADSIM_RELEASE_BUILD when that names a build directory of
# the project) and checks that one
# small run of each variant gives byte-identical output in every build, and
# for near the same again with the Gaussian deviates read from their table
# and with their log and exp from the C library instead of the vector lanes
# (where the lanes are in use: the first runs are then theirs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
builds=()
for cxx in g++ clang++; do
  for type in Release Debug; do
    b="$work/build-$cxx-$type"
    # The g++ Release build the caller has made already (CI's of the test
    # suite: the same flags, its layers position-independent), when it names
    # it: not built twice.
    if [ "$cxx-$type" = g++-Release ] && [ -n "${RADSIM_RELEASE_BUILD:-}" ]; then
      builds+=("$(cd "$RADSIM_RELEASE_BUILD" && pwd)")
      continue
    fi
    # Debug is the optimiser off (-O0); nobody reads its debug information here.
    cmake -S . -B "$b" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_FLAGS_DEBUG="-O0" \
      -DRADSIM_TESTS=OFF -DRADSIM_PYTHON=OFF >/dev/null
    cmake --build "$b" -j "$(nproc)" --target radsim >/dev/null
    builds+=("$b")
  done
done
status=0
for v in far mid near near+table near+library; do
  [ "$v" = near+table ] || [ "$v" = near+library ] || first=""
  for b in "${builds[@]}"; do
    d="$work/run-$(basename "$b")-$v"
    mkdir -p "$d"
    opts=(--gaussian-table no)
    [ "$v" = near+table ] && opts=(--gaussian-table yes)
    [ "$v" = near+library ] && opts=(--gaussian-table no --log-exp library)
    (cd "$d" && "$b/radsim" run "${v%+*}" --trials 20 --steps 20000 --trial-log log.csv "${opts[@]}" > report.txt)
    files=(report.txt log.csv)
    [ "$v" = mid ] || files+=(rd12_001.out rd13_001.out)
    sum=$(cd "$d" && cat "${files[@]}" | sha256sum)
    if [ -z "$first" ]; then first=$sum; elif [ "$sum" != "$first" ]; then
      echo "FAIL: $v differs in $(basename "$b")"; status=1
    fi
  done
  [ $status -eq 0 ] && echo "$v: identical in ${#builds[@]} builds"
done
exit $status
