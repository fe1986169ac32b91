#!/usr/bin/env bash
# Builds radsim with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh -DRADSIM_TESTS=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
