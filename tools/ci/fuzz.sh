#!/usr/bin/env bash
# Builds the libFuzzer target of the mode-4 table reader (clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs
# it for a bounded time, FUZZ_SECONDS (default 45), from the seed corpus in
# fuzz/corpus/. The seeds are only read; inputs the fuzzer finds go to
# build-fuzz/corpus/ and a crashing input to build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-45}
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRADSIM_TESTS=OFF -DRADSIM_FUZZ=ON -DRADSIM_PYTHON=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target sout_table_fuzz
mkdir -p "$build/corpus" "$build/artifacts"
"$build/fuzz/sout_table_fuzz" -max_total_time="$seconds" -dict=fuzz/sout.dict \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$build/corpus" fuzz/corpus
