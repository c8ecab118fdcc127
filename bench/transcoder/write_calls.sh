#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# System write calls that put each output file on disk: Sibrelo's transcoder
# (Sibrelo.dll) beside the ffmpeg tool making the same kind of file, on 30 s
# and 10 min of synthetic speech (espeak-ng). strace counts only the calls
# that write the output file (write, pwrite, writev and the like on it).
#   bench/transcoder/write_calls.sh [build-dir]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
ours="$(cd "$build" && pwd)/bin/Sibrelo.dll"
[ -x "$ours" ] || { echo "not built: $ours" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=bench/transcoder/speech_fixtures.sh
source "$root/bench/transcoder/speech_fixtures.sh"
speak_amr_to "$ours" 8 30 600

# writes OUTPUT CMD...: runs CMD under strace and prints the number of write
# calls on files whose name holds OUTPUT's name (ours writes a hidden
# partial file beside it first), then the output's size in KiB.
writes() {
  local output="$1"
  shift
  rm -f "$output"
  strace -f -qq -y -e trace=write,pwrite64,writev,pwritev,pwritev2 -e signal=none -o trace.txt "$@" \
    >/dev/null 2>&1
  printf '%s %s\n' "$(grep -c -F "${output}" trace.txt || true)" "$(($(stat -c %s "$output") / 1024))"
}

printf '%-12s %6s | %9s | %11s %11s | %11s\n' conversion length "out KiB" "ours writes" "ffm writes" "KiB a write"
for len in 30 600; do
  label="${len}s"; [ "$len" = 600 ] && label="10min"
  while IFS='|' read -r name ext ours_args ffmpeg_args; do
    # shellcheck disable=SC2086
    read -r ow size <<<"$(writes "out.$ext" "$ours" -y -i $ours_args "out.$ext")"
    fw=n/a
    if [ -n "$ffmpeg_args" ]; then
      # shellcheck disable=SC2086
      read -r fw _ <<<"$(writes "out.$ext" ffmpeg -nostdin -v error -y -i $ffmpeg_args "out.$ext")"
    fi
    printf '%-12s %6s | %9s | %11s %11s | %11s\n' "$name" "$label" "$size" "$ow" "$fw" \
      "$(echo "scale=1; $size / $ow" | bc -l)"
  done <<EOT
AMR to MP3|mp3|speech$len.amr|speech$len.amr -c:a libmp3lame -b:a 48k
AMR to WAV|wav|speech$len.amr|speech$len.amr -c:a pcm_s16le
AMR to OGG|ogg|speech$len.amr|speech$len.amr -c:a libvorbis -q:a 5
AMR to WMA|wma|speech$len.amr|speech$len.amr -c:a wmav2 -b:a 32k
AMR to RM|rm|speech$len.amr|speech$len.amr -c:a real_144
WAV to AMR|amr|speech$len.wav -ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb|
AMR to MIDI|mid|speech$len.amr|
EOT
done
echo "ffmpeg's AMR-NB and MIDI writers are not this machine's ffmpeg tool's, so those show ours alone."
