#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory and CPU time of the transcoder's two MIDI directions at two
# lengths far apart, each beside an ordinary conversion of the same length:
#   AMR to MIDI (melody search) on 10 minutes and 10 hours of speech, beside AMR to WAV;
#   MIDI to AMR (rendering) of a 1 and a 29 minute performance, beside WAV to AMR.
#   bench/transcoder/midi_memory.sh [build-dir]     (default: build)
# Flat memory shows as the same peak at both lengths.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
ours="$(cd "$build" && pwd)/bin/Sibrelo.dll"
[ -x "$ours" ] || { echo "not built: $ours" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

to_amr=(-ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb)

# Speech: espeak-ng, 10 minutes of it as WAV and AMR; 10 hours of AMR by
# joining sixty copies of the 10-minute file's frames after one header.
# shellcheck source=bench/transcoder/speech_fixtures.sh
source "$root/bench/transcoder/speech_fixtures.sh"
speak_to
sox spoken.wav -r 8000 -c 1 speech-one.wav
sox speech-one.wav speech-600.wav repeat 200 trim 0 600
"$ours" -y -i speech-600.wav "${to_amr[@]}" speech-600.amr 2>/dev/null
cp speech-600.amr speech-36000.amr
for _ in $(seq 2 60); do tail -c +7 speech-600.amr >>speech-36000.amr; done
sox speech-600.wav speech-60.wav trim 0 60
sox speech-600.wav speech-1740.wav repeat 2 trim 0 1740

# A piano performance: two-note chords on every beat at tempo 120, format 0.
write_midi() { # minutes file
  local beats=$(($1 * 120)) body="" i
  local -a keys=(60 64 67 72 67 64)
  body+='\x00\xff\x51\x03\x07\xa1\x20\x00\xc0\x00'
  for ((i = 0; i < beats; i++)); do
    local k=${keys[i % 6]}
    local hi lo
    hi=$(printf '\\x%02x' "$k")
    lo=$(printf '\\x%02x' $((k - 24)))
    body+="\\x00\\x90${hi}\\x5a\\x00\\x90${lo}\\x46\\x83\\x60\\x80${hi}\\x00\\x00\\x80${lo}\\x00"
  done
  body+='\x00\xff\x2f\x00'
  local length=$((10 + beats * 17 + 4))
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk' >"$2"
  printf "\\x$(printf %02x $((length >> 24 & 255)))\\x$(printf %02x $((length >> 16 & 255)))\\x$(printf %02x $((length >> 8 & 255)))\\x$(printf %02x $((length & 255)))" >>"$2"
  printf "$body" >>"$2"
}
write_midi 1 piece-60.mid
write_midi 29 piece-1740.mid

# measure LABEL LENGTH ARGS...: one run; prints peak resident memory and CPU
# seconds, and keeps the CPU seconds as cpu[LABEL LENGTH].
declare -A cpu
measure() {
  local label="$1" length="$2"
  shift 2
  /usr/bin/time -f '%M %U %S' -o usage.txt "$ours" -y "$@" >/dev/null 2>&1
  read -r kb user sys <usage.txt
  cpu["$label $length"]="$(echo "$user + $sys" | bc -l)"
  printf '%-28s %8s | %9.1f %9.2f\n' "$label" "$length" "$(echo "$kb / 1024" | bc -l)" "${cpu["$label $length"]}"
}

printf '%-28s %8s | %9s %9s\n' job length "peak MB" "cpu s"
measure "AMR to MIDI" 10min -i speech-600.amr out.mid
measure "AMR to MIDI" 10h -i speech-36000.amr out.mid
measure "AMR to WAV (ordinary)" 10min -i speech-600.amr out.wav
measure "AMR to WAV (ordinary)" 10h -i speech-36000.amr out.wav
rm -f out.wav
measure "MIDI to AMR" 1min -i piece-60.mid "${to_amr[@]}" out.amr
measure "MIDI to AMR" 29min -i piece-1740.mid "${to_amr[@]}" out.amr
measure "WAV to AMR (ordinary)" 1min -i speech-60.wav "${to_amr[@]}" out.amr
measure "WAV to AMR (ordinary)" 29min -i speech-1740.wav "${to_amr[@]}" out.amr

# Each MIDI direction's CPU time against its ordinary peer of the same length.
echo
printf '%-28s %8s | %9s\n' "cpu ratio" length "x peer"
for length in 10min 10h; do
  printf '%-28s %8s | %9.2f\n' "AMR to MIDI / AMR to WAV" "$length" \
    "$(echo "${cpu["AMR to MIDI $length"]} / ${cpu["AMR to WAV (ordinary) $length"]}" | bc -l)"
done
for length in 1min 29min; do
  printf '%-28s %8s | %9.2f\n' "MIDI to AMR / WAV to AMR" "$length" \
    "$(echo "${cpu["MIDI to AMR $length"]} / ${cpu["WAV to AMR (ordinary) $length"]}" | bc -l)"
done
