#!/usr/bin/env bash
# Installs the Debian packages it lacks (tools/ensure_packages.sh), builds
# radsim with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_packages.sh
bash tools/build.sh -DRADSIM_TESTS=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
