#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process time of Sibrelo's transcoder (Sibrelo.dll) against the ffmpeg
# tool doing the same conversion with the same settings, side by side, on
# 30 s and 10 min of synthetic speech (espeak-ng).
#   bench/transcoder/run.sh [build-dir] [runs]     (defaults: build, 5)
# Prints the best of the runs: wall-clock seconds and CPU seconds (user+sys),
# and ffmpeg/ours ratios (above 1: ours is faster).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
ours="$(cd "$build" && pwd)/bin/Sibrelo.dll"
[ -x "$ours" ] || { echo "not built: $ours" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=bench/transcoder/speech_fixtures.sh
source "$root/bench/transcoder/speech_fixtures.sh"
speak_amr_to "$ours" 8 30 600
for len in 30 600; do
  ffmpeg -nostdin -v error -y -i "speech$len.wav" -ar 44100 -ac 2 -c:a libmp3lame -b:a 128k "speech$len.mp3"
done

# The encoders of this machine's ffmpeg tool, read whole before they are
# searched: grep -q stops reading at the first match, and under pipefail
# the writer's SIGPIPE would then fail the pipeline at random.
ffmpeg_encoders="$(ffmpeg -hide_banner -encoders 2>/dev/null || true)"
has_amr_encoder=false
if grep -q 'amr_nb' <<<"$ffmpeg_encoders"; then has_amr_encoder=true; fi
to_amr_ffmpeg() { # INPUT: ffmpeg's arguments for the same AMR output, when it can make one
  if $has_amr_encoder; then echo "$1 -ar 8000 -ac 1 -c:a libopencore_amrnb -b:a 7.95k out.amr"; fi
}

# best_of CMD...: prints "wall cpu", the smallest of each over $runs runs.
best_of() {
  local best_wall="" best_cpu="" t wall user sys cpu
  for _ in $(seq 1 "$runs"); do
    t="$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )"
    read -r wall user sys <<<"$t"
    cpu="$(echo "$user + $sys" | bc -l)"
    if [ -z "$best_wall" ] || (( $(echo "$wall < $best_wall" | bc -l) )); then best_wall="$wall"; fi
    if [ -z "$best_cpu" ] || (( $(echo "$cpu < $best_cpu" | bc -l) )); then best_cpu="$cpu"; fi
  done
  echo "$best_wall $best_cpu"
}

ratio() { echo "scale=2; $1 / $2" | bc -l; }

printf '%-14s %6s | %9s %9s %6s | %9s %9s %6s\n' conversion length "ours s" "ffmpeg s" ratio "ours cpu" "ffm cpu" ratio
for len in 30 600; do
  label="${len}s"; [ "$len" = 600 ] && label="10min"
  while IFS='|' read -r name ours_args ffmpeg_args; do
    # shellcheck disable=SC2086
    read -r ow oc <<<"$(best_of "$ours" -y -i $ours_args)"
    if [ -n "$ffmpeg_args" ]; then
      # shellcheck disable=SC2086
      read -r fw fc <<<"$(best_of ffmpeg -nostdin -v error -y -i $ffmpeg_args)"
      printf '%-14s %6s | %9.3f %9.3f %6s | %9.3f %9.3f %6s\n' "$name" "$label" "$ow" "$fw" "$(ratio "$fw" "$ow")" \
        "$oc" "$fc" "$(ratio "$fc" "$oc")"
    else
      printf '%-14s %6s | %9.3f %9s %6s | %9.3f %9s %6s\n' "$name" "$label" "$ow" n/a - "$oc" n/a -
    fi
  done <<EOT
AMR to MP3|speech$len.amr out.mp3|speech$len.amr -c:a libmp3lame -b:a 48k out.mp3
AMR to WAV|speech$len.amr out.wav|speech$len.amr -c:a pcm_s16le out.wav
AMR to OGG|speech$len.amr out.ogg|speech$len.amr -c:a libvorbis -q:a 5 out.ogg
AMR to WMA|speech$len.amr out.wma|speech$len.amr -c:a wmav2 -b:a 32k out.wma
MP3 to AMR|speech$len.mp3 -ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb out.amr|$(to_amr_ffmpeg "speech$len.mp3")
WAV to AMR|speech$len.wav -ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb out.amr|$(to_amr_ffmpeg "speech$len.wav")
EOT
done
if ! $has_amr_encoder; then
  echo "to AMR: this machine's ffmpeg tool has no AMR-NB encoder, so only our time is shown."
fi
