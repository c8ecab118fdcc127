#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first commands on a fresh Debian 12, where not even make is installed;
# they need only bash and apt, which every Debian system has:
#   ./setup.sh run    installs what building and running need, then make run
#   ./setup.sh test   installs what the tests need too, then make test
# Further arguments go to make (./setup.sh test JOBS=2). Installing goes
# through scripts/install-deps.sh and its groups, which bring make with them:
# as root directly, otherwise through sudo, and it stops and says so where
# sudo is missing. Once make is there, make run and make test do the same.
set -euo pipefail
cd "$(dirname "$0")"

if [ $# -eq 0 ] || { [ "$1" != run ] && [ "$1" != test ]; }; then
  echo "Usage: ./setup.sh run|test [make arguments...]" >&2
  exit 2
fi
target=$1
shift
bash scripts/install-deps.sh "$target"
exec make "$target" "$@"
