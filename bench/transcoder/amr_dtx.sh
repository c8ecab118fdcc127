#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What decoding AMR-NB with SID and NO_DATA frames costs. The same synthetic
# speech (espeak-ng) is encoded by the reference encoder (amr_reference) at
# 7.95 kbit/s twice: with DTX on, so its pauses become SID and NO_DATA frames
# and Sibrelo's transcoder decodes it with the reference decoder; and with DTX
# off, every frame speech, which the transcoder decodes with FFmpeg's own
# decoder. Both are converted to WAV and MP3 (8 kHz mono, 48 kbit/s) at 10 min
# and 2 h, by Sibrelo.dll and beside it by the ffmpeg tool with the same
# settings (whose decoder drops NO_DATA frames and refuses SID frames, so its
# output of the DTX recording is shorter).
#   bench/transcoder/amr_dtx.sh [build-dir] [runs]     (defaults: build, 3)
# Prints per job the median CPU seconds (user+sys) of the runs, the output's
# length, CPU milliseconds per output second, and the reference decoder's own
# CPU without a conversion around it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-3}"
ours="$build/bin/Sibrelo.dll"
reference="$build/bench/transcoder/amr_reference"
for program in "$ours" "$reference"; do
  [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=bench/transcoder/speech_fixtures.sh
source "$root/bench/transcoder/speech_fixtures.sh"
speak_to 600 >/dev/null 2>&1
# 2 h: the spoken text again and again.
sox spoken.wav -r 8000 -c 1 -t raw -e signed -b 16 speech7200.raw repeat 20 trim 0 7200
sox speech600.wav -t raw -e signed -b 16 speech600.raw
for len in 600 7200; do
  "$reference" encode dtx <"speech$len.raw" >"dtx$len.amr"
  "$reference" encode nodtx <"speech$len.raw" >"nodtx$len.amr"
  rm "speech$len.raw"
done

# median_cpu CMD...: the median of $runs runs' CPU seconds (user+sys).
median_cpu() {
  local t user sys
  for _ in $(seq 1 "$runs"); do
    t="$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )"
    read -r user sys <<<"$t"
    echo "$user + $sys" | bc -l
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

seconds_of() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }

frame_types() { # AMR FILE: "SID NO_DATA of ALL" frames
  python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
sizes = [13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1]
at, counts = 6, [0] * 16
while at < len(data):
    kind = (data[at] >> 3) & 15
    counts[kind] += 1
    at += sizes[kind]
print(f"{counts[8]} SID, {counts[15]} NO_DATA of {sum(counts)} frames")
PY
}

for len in 600 7200; do
  echo "dtx$len.amr: $(frame_types "dtx$len.amr")"
done
echo
printf '%-6s %-4s %-26s | %8s %9s %8s\n' length to job "cpu s" "output s" "ms/out s"
for len in 600 7200; do
  label="10min"; [ "$len" = 7200 ] && label="2h"
  read -r frames decoder_cpu _ <<<"$("$reference" decode <"dtx$len.amr")"
  for to in wav mp3; do
    ffmpeg_codec="-c:a pcm_s16le"; [ "$to" = mp3 ] && ffmpeg_codec="-c:a libmp3lame -b:a 48k"
    while IFS='|' read -r job input program; do
      if [ "$program" = ours ]; then
        cpu="$(median_cpu "$ours" -y -i "$input" "out.$to")"
      else
        # shellcheck disable=SC2086
        cpu="$(median_cpu ffmpeg -nostdin -v quiet -y -i "$input" -ar 8000 -ac 1 $ffmpeg_codec "out.$to")"
      fi
      out="$(seconds_of "out.$to")"
      printf '%-6s %-4s %-26s | %8.3f %9.2f %8.3f\n' "$label" "$to" "$job" "$cpu" "$out" \
        "$(echo "1000 * $cpu / $out" | bc -l)"
    done <<EOT
ours, DTX (reference)|dtx$len.amr|ours
ours, no DTX (FFmpeg's)|nodtx$len.amr|ours
ffmpeg tool, DTX|dtx$len.amr|ffmpeg
ffmpeg tool, no DTX|nodtx$len.amr|ffmpeg
EOT
  done
  printf '%-6s %-4s %-26s | %8.3f %9.2f %8.3f\n' "$label" - "reference decoder alone" "$decoder_cpu" \
    "$(echo "$frames * 0.02" | bc -l)" "$(echo "1000 * $decoder_cpu / ($frames * 0.02)" | bc -l)"
done
