#!/usr/bin/env bash
# Records the golden runs listed in tests/golden/engine/cases.txt with the
# radsim binary given as the first argument. Only for a new case, and only
# with an engine already proven against the stored runs: the stored files
# are what every later engine must reproduce byte for byte.
set -euo pipefail
radsim=$(realpath "$1")
cd "$(dirname "$0")/../tests/golden/engine"
grep -v '^#' cases.txt | while read -r name args; do
  [ -n "$name" ] || continue
  rm -rf "$name" && mkdir -p "$name"
  # shellcheck disable=SC2086
  (cd "$name" && "$radsim" run $args --trial-log trial_log.csv > report.txt)
  if [ -e "$name/rd12_001.out" ]; then
    (cd "$name" && sha256sum rd12_001.out rd13_001.out > distance_files.sha256 &&
      rm rd12_001.out rd13_001.out)
  fi
  echo "$name: $(wc -l < "$name/trial_log.csv") log lines"
done
