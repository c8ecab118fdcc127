#!/usr/bin/env bash
# Starts the built program. Without a display it runs on a virtual X
# display (Xvfb), writes a screenshot of the window once it is up, and keeps
# running until interrupted.
set -euo pipefail
BUILD=${1:-build}
PROGRAM="$BUILD/bin/sibrelo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$PROGRAM"
fi

echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Sibrelo on a virtual X display (Xvfb)."
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISPLAY_NUMBER=$n; break; fi
done
export DISPLAY=":${DISPLAY_NUMBER:?no free display number}"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
cleanup() {
  [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$PROGRAM" &
APP_PID=$!

SHOT="$BUILD/sibrelo-window.png"
for _ in $(seq 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Sibrelo"'; then break; fi
  sleep 0.1
done
sleep 1
if import -window root "$SHOT" 2>/dev/null; then
  echo "Screenshot of the window: $SHOT"
fi
echo "Sibrelo is running on $DISPLAY (pid $APP_PID); press Ctrl+C to stop."
wait "$APP_PID"
