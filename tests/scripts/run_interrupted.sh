#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/run.sh without a display, ended by Ctrl+C as make run is: the
# signal goes to the whole foreground process group. The run must end with
# the program's own status after its clean shutdown (0, so make reports no
# error) and leave neither the program nor its virtual display running.
# Started without XDG_RUNTIME_DIR (as over su or in a container), the
# program has a runtime folder of its own (mode 0700, gone after the run),
# so Qt neither warns nor makes one in /tmp.
#   run_interrupted.sh <build-dir> <source-dir>
# Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$2" && pwd)
for tool in Xvfb xwininfo import pgrep; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d)
RUN_PID=""
cleanup() {
  if [ -n "$RUN_PID" ]; then kill -KILL -- "-$RUN_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
# A build folder of its own for the screenshot, with the real program.
mkdir "$WORK/build" "$WORK/tmp"
ln -s "$BUILD/bin" "$WORK/build/bin"

# In a process group of its own, as a terminal's foreground job is, and
# with SIGINT not ignored (job control keeps a background job from
# ignoring it).
set -m
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR TMPDIR="$WORK/tmp" SDL_AUDIODRIVER=dummy \
  bash "$SOURCE/scripts/run.sh" "$WORK/build" >"$WORK/out.log" 2>&1 &
RUN_PID=$!
set +m
for _ in $(seq 300); do
  grep -q 'press Ctrl+C to stop' "$WORK/out.log" && break
  kill -0 "$RUN_PID" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q 'press Ctrl+C to stop' "$WORK/out.log"; then
  cat "$WORK/out.log" >&2
  echo "FAIL: the program did not come up" >&2
  exit 1
fi
program=$(pgrep -g "$RUN_PID" -x sibrelo || true)
xvfb=$(pgrep -P "$RUN_PID" -x Xvfb || true)
runtime=""
for pid in $program; do
  runtime=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
  runtime_mode=$(stat -c '%a %u' "$runtime" 2>/dev/null || true)
done

kill -INT -- "-$RUN_PID"
status=0
wait "$RUN_PID" || status=$?
RUN_PID=""
cat "$WORK/out.log"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
[ "$status" -eq 0 ] || fail "run.sh ended with status $status after Ctrl+C"
[ -n "$program" ] || fail "no program was found running"
[ -n "$xvfb" ] || fail "no virtual display was found running"
for pid in $program $xvfb; do
  if kill -0 "$pid" 2>/dev/null; then fail "process $pid outlived the run"; fi
done
if [ -z "$runtime" ]; then
  fail "the program ran without XDG_RUNTIME_DIR"
else
  [ "$runtime_mode" = "700 $(id -u)" ] || fail "its runtime folder $runtime was '$runtime_mode', not mode 700 and ours"
  if [ -e "$runtime" ]; then fail "its runtime folder $runtime outlived the run"; fi
fi
if grep -q 'XDG_RUNTIME_DIR' "$WORK/out.log"; then fail "Qt warned about the runtime folder"; fi
[ "$failures" -eq 0 ]
