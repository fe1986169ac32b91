#!/usr/bin/env bash
# Installs the Debian packages it lacks (tools/ensure_packages.sh), builds
# radsim with its tests (its layers compiled once for the programs and the
# Python module, CMakeLists.txt) and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_packages.sh
bash tools/build.sh -DRADSIM_TESTS=ON -DRADSIM_LAYERS_ONCE=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
