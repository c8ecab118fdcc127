#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy (.clang-tidy) on the program's, the transcoder's and the
# tests' C++ files, with the compile commands of a configured build.
#   bash scripts/tidy.sh BUILD-DIR               every file of src/, tools/ and tests/
#   bash scripts/tidy.sh BUILD-DIR --since REV   those changed since REV
# Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tidy.sh BUILD-DIR [--since REV]}
shift

if [ ! -f "$build/compile_commands.json" ]; then
  echo "No $build/compile_commands.json: configure the build first (make build)." >&2
  exit 1
fi

if [ "${1:-}" = "--since" ] && ! git rev-parse -q --verify "${2:-}^{commit}" >/dev/null; then
  echo "No revision ${2:-} here (a clone without history): every file is checked."
  set --
fi
if [ "${1:-}" = "--since" ]; then
  since=$2
  mapfile -t files < <(git diff --name-only --diff-filter=d "$since" -- 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp')
  # A changed header is checked through the files that include it.
  mapfile -t headers < <(git diff --name-only --diff-filter=d "$since" -- 'src/*.h' 'tools/*.h' 'tests/*.h')
  for header in "${headers[@]}"; do
    mapfile -t -O "${#files[@]}" files < <(git grep -l -F "$(basename "$header")\"" -- 'src/*.cpp' 'tools/*.cpp' \
      'tests/*.cpp' || true)
  done
  mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u | sed '/^$/d')
else
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp')
fi

if [ ${#files[@]} -eq 0 ]; then
  echo "No C++ file of src/, tools/ or tests/ to check."
  exit 0
fi
echo "clang-tidy on ${#files[@]} files"
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${files[@]/#/$PWD/}"
