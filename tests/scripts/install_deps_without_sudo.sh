#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/install-deps.sh run by an ordinary user on a machine without sudo,
# with a package missing: it must stop with a message that says what to do
# (run as root, or install sudo) and must not try to install anything. The
# message names the missing packages, which shows what each group asks for:
# running asks for no test, packaging or lint tool.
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
# The ordinary user runs a copy of the script, from this folder: the
# checkout may lie in a folder only its owner enters (root's home folder).
cp "$SOURCE/scripts/install-deps.sh" "$WORK/install-deps.sh"
chmod 644 "$WORK/install-deps.sh"
# A PATH with no sudo and no apt-get: the tools the script calls, and a
# dpkg-query that finds no package installed.
mkdir "$WORK/bin"
for tool in id grep; do ln -s "$(command -v "$tool")" "$WORK/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$WORK/bin/dpkg-query"
chmod 755 "$WORK/bin/dpkg-query"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Runs the script with the given groups; its missing list goes to $WORK/missing.
install_deps() {
  status=0
  env -i -C "$WORK" PATH="$WORK/bin" "${as[@]}" "$(command -v bash)" "$WORK/install-deps.sh" "$@" \
    >"$WORK/out.log" 2>&1 || status=$?
  cat "$WORK/out.log"
  sed -n 's/^Missing Debian packages: //p' "$WORK/out.log" | tr ' ' '\n' | sort >"$WORK/missing"
}
lists() { grep -qx "$1" "$WORK/missing"; }

install_deps
[ "$status" -ne 0 ] || fail "it succeeded without installing the missing packages"
grep -q 'run this as root' "$WORK/out.log" || fail "the message does not say to run it as root"
grep -q 'install sudo' "$WORK/out.log" || fail "the message does not say to install sudo"
lists cmake || fail "the message does not name the missing packages"
if grep -q 'command not found' "$WORK/out.log"; then fail "it tried to run sudo or apt-get"; fi
for p in libgtest-dev weston pulseaudio-utils lintian strace clang-tidy; do
  lists "$p" || fail "every group together lacks $p"
done

# make run: the build and the run, with Qt's Wayland plugin; nothing else.
install_deps run
for p in cmake qt6-base-dev qt6-wayland libsdl2-dev xvfb; do lists "$p" || fail "the run group lacks $p"; done
for p in libgtest-dev ffmpeg weston pulseaudio lintian librsvg2-bin strace clang-format clang-tidy; do
  if lists "$p"; then fail "the run group asks for $p"; fi
done
# make test: the run group, the tests' tools, and the package's (its check is a test).
install_deps test
for p in cmake libgtest-dev weston pulseaudio pulseaudio-utils tzdata lintian librsvg2-bin; do
  lists "$p" || fail "the test group lacks $p"
done
if lists clang-tidy; then fail "the test group asks for clang-tidy"; fi
install_deps lint
lists clang-format && lists clang-tidy || fail "the lint group lacks clang-format or clang-tidy"
install_deps nonsense
[ "$status" -ne 0 ] && grep -q "Unknown package group 'nonsense'" "$WORK/out.log" ||
  fail "an unknown group is not refused"
[ "$failures" -eq 0 ]
