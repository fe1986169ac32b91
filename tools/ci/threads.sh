#!/usr/bin/env bash
# Builds the project with ThreadSanitizer in build-tsan/ and runs the tests
# of the trial pipeline and the fast-forward there: bit-for-bit comparisons
# of runs on several threads with the sequential loop (the speculative
# pipeline of the single stream and the per-trial work sharing), including runs in
# which most predictions are wrong and windows that hold trials back, and
# the threads that form the table of Gaussian deviates; the engines taken
# up at any trial, and a run with a checkpoint stopped by a signal while its
# trial in front runs long (the signal recorded on one thread, noticed by
# the one that adds trials); a run stopped from another thread, as Ctrl-C
# stops one in the Python module; the pools of threads that run the chunks
# of a run shared among processes; a run that stops at a precision on three
# threads. Any data race report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-tsan
flags="-fsanitize=thread -fno-omit-frame-pointer"
# The line tables a report's stack needs (-g1), not a debugger's full
# debug information, at -O1 as the sanitizer build (tools/ci/sanitizers.sh).
# Only the test files of the filter below are compiled (RADSIM_TEST_ONLY).
only="test_pipeline;test_per_trial_engine;test_ran2_skip;test_gaussian_table;test_resumed_engines;test_checkpoints"
only="$only;test_run_stop;test_chunks;test_precision"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DRADSIM_TESTS=ON -DRADSIM_PYTHON=OFF -DRADSIM_TEST_ONLY="$only" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target radsim_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
"$build/tests/radsim_tests" --gtest_brief=1 --gtest_filter='*Pipeline*:PerTrialEngine.*:Ran2Skip.*:GaussianTable.EndsOfBothRanges:ResumedEngines.*:StoppedRun.WhileTheTrialInFrontRunsLong:RunStop.*:Chunks.*:PrecisionStop.TheFirstCheck*'
