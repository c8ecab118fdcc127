#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the transcoder's confinement costs: Sibrelo.dll beside its unconfined
# twin (the same program built without the confinement), side by side in one
# run, on 30 s and 10 min AMR to MP3 conversions of synthetic speech.
#   bench/transcoder/confinement.sh [build-dir] [runs]     (defaults: build, 7)
# Prints: the protections in force; Confine()'s own time in a fresh process;
# the whole-process start-up of a 1-second job; wall and CPU seconds of each
# conversion (best and median of the runs, the two programs alternating);
# peak resident memory and peak address space of the largest jobs (MIDI
# included) against the address-space cap.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-7}"
ours="$build/bin/Sibrelo.dll"
twin="$build/bench/transcoder/transcoder_unconfined"
cost="$build/bench/transcoder/confinement_cost"
for program in "$ours" "$twin" "$cost"; do
  [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir out

# shellcheck source=bench/transcoder/speech_fixtures.sh
source "$root/bench/transcoder/speech_fixtures.sh"
speak_amr_to "$ours" 12.2k 1 30 600 >/dev/null 2>&1
"$ours" -y -i speech600.amr speech600.mid 2>/dev/null
"$ours" -y -i speech600.amr speech600.mp3 2>/dev/null

echo "in force: $("$ours" -confinement)"
"$cost" 300 | grep -v '^in force'

# times PROGRAM ARGS...: "wall cpu" of one run, in seconds.
times() {
  local t wall user sys
  t="$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )"
  read -r wall user sys <<<"$t"
  echo "$wall $(echo "$user + $sys" | bc -l)"
}
# stats FILE: "best median" of a column of numbers.
stats() { sort -g "$1" | awk '{v[NR]=$1} END {printf "%.3f %.3f", v[1], v[int((NR+1)/2)]}'; }

# side_by_side LABEL N ARGS...: N alternating runs of each program.
side_by_side() {
  local label="$1" n="$2" i w c
  shift 2
  : >ow; : >oc; : >tw; : >tc
  for i in $(seq 1 "$n"); do
    read -r w c <<<"$(times "$ours" "$@")"; echo "$w" >>ow; echo "$c" >>oc
    read -r w c <<<"$(times "$twin" "$@")"; echo "$w" >>tw; echo "$c" >>tc
  done
  printf '%-22s | %15s %15s | %15s %15s\n' "$label" "$(stats ow)" "$(stats tw)" "$(stats oc)" "$(stats tc)"
}

echo
printf '%-22s | %15s %15s | %15s %15s\n' "(best median, s)" "wall confined" "wall unconfined" "cpu confined" \
  "cpu unconfined"
side_by_side "start-up, 1 s AMR>MP3" $((runs * 6)) -y -i speech1.amr out/x.mp3
side_by_side "AMR to MP3, 30 s" "$runs" -y -i speech30.amr out/x.mp3
side_by_side "AMR to MP3, 10 min" "$runs" -y -i speech600.amr out/x.mp3

# peaks PROGRAM ARGS...: "resident-MB address-space-MB" at the job's peak
# (VmPeak of the keeper and of its worker, read from /proc while they run).
peaks() {
  local vm=0 v
  /usr/bin/time -f '%M' -o rss.txt "$@" >/dev/null 2>&1 &
  local wrapper=$!
  local pid=""
  while [ -z "$pid" ] && kill -0 "$wrapper" 2>/dev/null; do pid="$(pgrep -P "$wrapper" || true)"; done
  # The keeper and its worker: the larger of the two.
  local p
  while [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; do
    for p in "$pid" $(pgrep -P "$pid" || true); do
      v="$(awk '/^VmPeak/ {print $2}' "/proc/$p/status" 2>/dev/null || true)"
      [ -n "$v" ] && [ "$v" -gt "$vm" ] && vm="$v"
    done
    sleep 0.005
  done
  wait "$wrapper" || true
  echo "$(($(cat rss.txt) / 1024)) $((vm / 1024))"
}

echo
echo "peaks (MB): resident confined/unconfined, address space confined/unconfined; cap: $("$ours" -confinement |
  sed -n 's/.*address_space=\([^ ]*\).*/\1/p')"
while IFS='|' read -r label args; do
  # shellcheck disable=SC2086
  read -r orss ovm <<<"$(peaks "$ours" -y $args)"
  # shellcheck disable=SC2086
  read -r trss tvm <<<"$(peaks "$twin" -y $args)"
  printf '%-22s | %6s %6s | %6s %6s\n' "$label" "$orss" "$trss" "$ovm" "$tvm"
done <<EOT
AMR to MP3, 10 min|-i speech600.amr out/x.mp3
MP3 to AMR, 10 min|-i speech600.mp3 -ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb out/x.amr
AMR to MIDI, 10 min|-i speech600.amr out/x.mid
MIDI to AMR, 10 min|-i speech600.mid -ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb out/x.amr
MIDI to WAV, 10 min|-i speech600.mid -ar 44100 -ac 2 out/x.wav
EOT
