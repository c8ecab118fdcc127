#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the built program: bash scripts/run.sh [build-dir]
# With a display it simply runs. Without one it starts a virtual X display
# (Xvfb), runs the program there, writes a picture of the window to
# <build-dir>/sibrelo-window.png once the window is up, and keeps running
# until interrupted (Ctrl+C) or until the window is closed.
# Outside a desktop session (no XDG_RUNTIME_DIR, as over su or in a
# container) the program gets a runtime folder of its own, mode 0700, which
# is removed when it ends; otherwise Qt warns and makes /tmp/runtime-<user>.
set -euo pipefail
BUILD=${1:-build}
PROGRAM="$BUILD/bin/sibrelo"
SHOT="$BUILD/sibrelo-window.png"

if [ ! -x "$PROGRAM" ]; then
  echo "No program at $PROGRAM: build it first (make build)." >&2
  exit 1
fi

RUNTIME_DIR=""
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/sibrelo-runtime.XXXXXX")
  export XDG_RUNTIME_DIR="$RUNTIME_DIR"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -z "$RUNTIME_DIR" ]; then
    exec "$PROGRAM"
  fi
  # The program handles Ctrl+C itself and ends; then its folder goes.
  trap 'rm -rf "$RUNTIME_DIR"' EXIT
  status=0
  "$PROGRAM" || status=$?
  exit "$status"
fi

echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Sibrelo on a virtual X display (Xvfb)."

APP_PID=""
XVFB_PID=""
NUMBER_FILE=$(mktemp)
# Ends one child of this script: politely first, then for certain after the
# given tenths of a second (a process may catch SIGTERM and not act on it).
# Answers the child's exit status.
stop() {
  local pid=$1 tenths=${2:-30} status=0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq "$tenths"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || status=$?
  return "$status"
}
cleanup() {
  trap '' INT TERM
  # The program first, with time to shut down (save its list, delete its
  # decoded copies) while its display is still there; then the display.
  if [ -n "$APP_PID" ]; then stop "$APP_PID" 150 || true; fi
  if [ -n "$XVFB_PID" ]; then stop "$XVFB_PID" || true; fi
  rm -f "$NUMBER_FILE"
  if [ -n "$RUNTIME_DIR" ]; then rm -rf "$RUNTIME_DIR"; fi
}
# Ctrl+C is how a headless run is meant to end, not a failure: the program
# got the same signal and shuts down, and its exit status is the script's
# (0 after a clean shutdown), so make does not report an error.
interrupted() {
  trap '' INT TERM
  local status=0
  if [ -n "$APP_PID" ]; then
    stop "$APP_PID" 150 || status=$?
    APP_PID=""
  fi
  exit "$status"
}
trap cleanup EXIT
trap interrupted INT
trap 'exit 143' TERM

# Xvfb picks a free display number itself and writes it to the given file
# descriptor once it accepts connections. It runs in a session of its own, so
# Ctrl+C in the terminal reaches the program (which then shuts down) but not
# the display; cleanup stops the display once the program has ended. It is
# reached through its abstract socket only (X clients on Linux try that
# first), so it makes no /tmp/.X11-unix on a machine that has none.
setsid Xvfb -displayfd 5 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -nolisten unix 5>"$NUMBER_FILE" \
  >/dev/null 2>&1 &
XVFB_PID=$!
DISPLAY_NUMBER=""
for _ in $(seq 100); do
  DISPLAY_NUMBER=$(tr -dc '0-9' <"$NUMBER_FILE")
  if [ -n "$DISPLAY_NUMBER" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$DISPLAY_NUMBER" ]; then
  echo "The virtual X display did not start." >&2
  exit 1
fi
export DISPLAY=":$DISPLAY_NUMBER"

rm -f "$SHOT"
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$PROGRAM" &
APP_PID=$!

# The main window's X id, once it is mapped.
WINDOW_ID=""
for _ in $(seq 150); do
  WINDOW_ID=$(xwininfo -name Sibrelo 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p' || true)
  if [ -n "$WINDOW_ID" ] && xwininfo -id "$WINDOW_ID" 2>/dev/null | grep -q 'Map State: IsViewable'; then break; fi
  WINDOW_ID=""
  if ! kill -0 "$APP_PID" 2>/dev/null; then break; fi
  sleep 0.1
done

if [ -n "$WINDOW_ID" ]; then
  sleep 1 # let the first paint finish
  if import -window "$WINDOW_ID" "$SHOT" 2>/dev/null; then
    echo "Picture of the window: $SHOT"
  else
    echo "Could not take a picture of the window." >&2
  fi
else
  echo "The Sibrelo window did not appear." >&2
fi

if kill -0 "$APP_PID" 2>/dev/null; then
  echo "Sibrelo is running on $DISPLAY (pid $APP_PID); press Ctrl+C to stop."
fi
status=0
wait "$APP_PID" || status=$?
APP_PID=""
exit "$status"
