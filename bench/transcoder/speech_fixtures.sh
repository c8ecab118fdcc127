# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the transcoder benchmarks: synthetic speech (espeak-ng) to
# convert, in the current folder.

# speak_to SECONDS...: makes spoken.wav once, then for each length
# speech<SECONDS>.wav (8 kHz mono) cut from it.
speak_to() {
  if [ ! -f spoken.wav ]; then
    local sentence="Please call me back tomorrow morning about the meeting in the library, and bring the notes from last week. "
    local text="" _
    for _ in $(seq 1 160); do text+="$sentence"; done
    espeak-ng -w spoken.wav "$text"
  fi
  local len
  for len in "$@"; do
    sox spoken.wav -r 8000 -c 1 "speech$len.wav" trim 0 "$len"
  done
}

# speak_amr_to TRANSCODER BITRATE SECONDS...: speak_to, then each
# speech<SECONDS>.wav as speech<SECONDS>.amr at BITRATE (8, 12.2k...) made by
# TRANSCODER.
speak_amr_to() {
  local transcoder="$1" rate="$2" len
  shift 2
  speak_to "$@"
  for len in "$@"; do
    "$transcoder" -y -i "speech$len.wav" -ac 1 -ab "$rate" -ar 8000 -f amr -acodec amr_nb "speech$len.amr" 2>/dev/null
  done
}
