#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/install-deps.sh run by an ordinary user on a machine without sudo,
# with a package missing: it must stop with a message that says what to do
# (run as root, or install sudo) and must not try to install anything.
#   install_deps_without_sudo.sh <source-dir>
# Exits 77 (skipped) when it cannot run as an ordinary user.
set -euo pipefail
SOURCE=$(cd "$1" && pwd)

as=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "SKIP: setpriv is not installed"; exit 77; }
  as=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups --)
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
# A PATH with no sudo and no apt-get: the tools the script calls, and a
# dpkg-query that finds no package installed.
mkdir "$WORK/bin"
for tool in id grep; do ln -s "$(command -v "$tool")" "$WORK/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$WORK/bin/dpkg-query"
chmod 755 "$WORK/bin/dpkg-query"
status=0
env -i PATH="$WORK/bin" "${as[@]}" "$(command -v bash)" "$SOURCE/scripts/install-deps.sh" >"$WORK/out.log" 2>&1 ||
  status=$?
cat "$WORK/out.log"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
[ "$status" -ne 0 ] || fail "it succeeded without installing the missing packages"
grep -q 'run this as root' "$WORK/out.log" || fail "the message does not say to run it as root"
grep -q 'install sudo' "$WORK/out.log" || fail "the message does not say to install sudo"
grep -q 'Missing Debian packages: .*cmake' "$WORK/out.log" || fail "the message does not name the missing packages"
if grep -q 'command not found' "$WORK/out.log"; then fail "it tried to run sudo or apt-get"; fi
[ "$failures" -eq 0 ]
