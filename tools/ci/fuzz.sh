#!/usr/bin/env bash
# Builds the libFuzzer targets of the input readers (clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs
# each for a bounded time, FUZZ_SECONDS (default 20), from its seed corpus:
# the mode-4 table (fuzz/corpus/), run files (fuzz/corpus_run_files/) and
# run records, partials and checkpoints (fuzz/corpus_run_records/). The
# seeds are only read; inputs the fuzzer finds go to build-fuzz/corpus-*/
# and a crashing input to build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-20}
build=build-fuzz
# -O1 -g1 as the sanitizer build: the fuzzers run for a fixed time.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DRADSIM_TESTS=OFF -DRADSIM_FUZZ=ON -DRADSIM_MPI=OFF -DRADSIM_PYTHON=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target sout_table_fuzz run_file_fuzz run_record_fuzz
mkdir -p "$build/artifacts"
fuzz() {  # target, seed corpus, dictionary option or nothing
  local target=$1 seeds=$2
  shift 2
  mkdir -p "$build/corpus-$target"
  "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 "$@" \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$build/corpus-$target" "$seeds"
}
fuzz sout_table_fuzz fuzz/corpus -dict=fuzz/sout.dict
fuzz run_file_fuzz fuzz/corpus_run_files -dict=fuzz/run_file.dict
fuzz run_record_fuzz fuzz/corpus_run_records
