#!/usr/bin/env bash
# Installs the Debian packages it lacks (tools/ensure_packages.sh), builds
# radsim and runs a short real study of the near variant: 1000 trials of the
# full 1,000,000 steps (100 ns). Results go to out/near/, pictures of them
# (matplotlib, Debian's python3-matplotlib) to out/near/plots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_packages.sh
bash tools/build.sh
mkdir -p out/near
./build/radsim run near --trials 1000 --output-dir out/near \
  --trial-log out/near/trial_log.csv --summary out/near/summary.json > out/near/report.txt
echo "Results in out/near/: report.txt (survival report and outcome line),"
echo "rd12_001.out and rd13_001.out (distance distributions), trial_log.csv, summary.json."
./build/radsim plot out/near/report.txt --distances out/near --summary out/near/summary.json \
  --out out/near/plots
