#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark against a build and prints its figures.
#   bench/run-all.sh [build-dir]        (default: build)
# Each can be run on its own with the command it prints before its figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

run() {
  echo
  echo "== $*"
  "$@"
}

# Start-up load and shutdown save of 10,000 and 100,000 listed files against stat() alone; the rows'
# memory and the shutdown against a bare QTreeWidget of the same rows.
run env QT_QPA_PLATFORM=offscreen "$build/bench/filelist/list_store_bench"
# The window from its making to its first painted list, empty and with 100,000 rows, each in a
# fresh process, beside a bare Qt window of the same widgets (plain, and with Sibrelo's look).
run env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$build/bench/window/window_show_bench"
# From the Play command on a fresh 60-second AMR file to the first samples at the device,
# and CPU time per second of playback (SDL's dummy driver unless one is set).
run env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$build/bench/playback/playback_bench"
# The transcoder against the ffmpeg tool, whole-process times side by side.
run bash "$root/bench/transcoder/run.sh" "$build" 3
# AMR-NB with and without SID and NO_DATA frames (the reference decoder against FFmpeg's), 10 min and
# 2 h to WAV and MP3, beside the ffmpeg tool and the reference decoder alone.
run bash "$root/bench/transcoder/amr_dtx.sh" "$build" 3
# The write calls that put each output file on disk, ours beside the ffmpeg tool's.
run bash "$root/bench/transcoder/write_calls.sh" "$build"

# CPU time over 10 idle seconds: Sibrelo's window after a file played to its end,
# beside a bare Qt window of the same widgets (SDL's dummy driver unless one is set).
run env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$build/bench/idle/idle_cpu_bench"
# The transcoder confined beside its unconfined twin: start-up, 30 s and 10 min conversions, peaks.
run bash "$root/bench/transcoder/confinement.sh" "$build"
# Peak memory and CPU of the MIDI directions at two lengths far apart, beside ordinary conversions.
run bash "$root/bench/transcoder/midi_memory.sh" "$build"
# Soak: the window runs SOAK_JOBS jobs (default 1000, after 20 warm-up jobs) through the real
# transcoder with its one-second tick, so it takes about a second a job; prints memory, open files
# and child processes every 100 jobs, and the files left in the private temporary folder.
run env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$build/bench/soak/soak_bench" "${SOAK_JOBS:-1000}"
