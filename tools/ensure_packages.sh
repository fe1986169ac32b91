#!/usr/bin/env bash
# Installs the Debian packages of tools/packages.txt, and any named as
# arguments, that are not installed yet:
#
#   tools/ensure_packages.sh [--print] [PACKAGE...]
#
# Nothing at all (no network) when every one is installed. Otherwise, as
# root: apt-get update once, then apt-get install -y of the missing ones
# only; a package that cannot be installed is named with apt's message and
# the exit status is 1. Not root: prints the apt-get install line that
# would install them and exits 1. --print: says what is missing and the
# line, changes nothing, exits 1 if anything is missing.
set -euo pipefail
list="$(dirname "$0")/packages.txt"
print_only=false
if [ "${1:-}" = --print ]; then print_only=true; shift; fi

wanted=()
while read -r name _; do
  case $name in '' | '#'*) continue ;; esac
  wanted+=("$name")
done < "$list"
wanted+=("$@")

if ! command -v dpkg-query >/dev/null; then
  echo "radsim: not a Debian system (no dpkg-query); the build needs: ${wanted[*]}" >&2
  exit 0
fi

# The packages of the arguments not installed, one a line.
missing_of() {
  local p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || echo "$p"
  done
}

mapfile -t missing < <(missing_of "${wanted[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if $print_only || [ "$(id -u)" -ne 0 ]; then
  echo "radsim: missing Debian packages: ${missing[*]}; install them with:" >&2
  if $print_only; then echo "  $line" >&2; else echo "  sudo $line" >&2; fi
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "radsim: installing ${missing[*]}" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! apt-get update -qq >"$log" 2>&1; then
  echo "radsim: apt-get update failed:" >&2
  cat "$log" >&2
  exit 1
fi
if ! apt-get install -y -qq "${missing[@]}" >"$log" 2>&1; then
  mapfile -t still < <(missing_of "${missing[@]}")
  echo "radsim: cannot install ${still[*]:-${missing[*]}}; apt-get says:" >&2
  grep -E '^(E|W):' "$log" >&2 || cat "$log" >&2
  exit 1
fi
