#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a fuzz driver with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it:
#   fuzz/run.sh [seconds] [transcoder|smf|store]     (default 600, transcoder)
# transcoder: a small seed corpus of many audio formats through the demux and
#             decode path.
# smf:        the Standard MIDI File reader, through the check and the
#             playing time, from the seeds in fuzz/smf-seeds.
# store:      the list store's INI reader, list load and write-back, from the
#             seeds in fuzz/store-seeds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
target="${2:-transcoder}"
build="$root/build-fuzz"
work="$build/fuzz-work"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1

# A driver whose seeds are in the source tree: the store's and the reader's.
if [ "$target" = store ] || [ "$target" = smf ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSIBRELO_SANITIZE=ON \
    -DSIBRELO_BUILD_FUZZ=ON -DSIBRELO_BUILD_TESTS=OFF -DSIBRELO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target "${target}_fuzz" -j2
  mkdir -p "$work/$target-corpus"
  exec "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
    -print_final_stats=1 "$work/$target-corpus" "$root/fuzz/$target-seeds"
elif [ "$target" != transcoder ]; then
  echo "unknown fuzz target: $target (transcoder, smf or store)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSIBRELO_SANITIZE=ON \
  -DSIBRELO_BUILD_FUZZ=ON -DSIBRELO_BUILD_TESTS=OFF -DSIBRELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target transcoder_fuzz sibrelo_transcoder_program -j2

mkdir -p "$work/seeds" "$work/corpus"
cd "$work"
if [ ! -s seeds/speech.amr ]; then
  espeak-ng -w speech.wav "Call me back tomorrow."
  sox speech.wav -r 8000 -c 1 seeds/speech.wav trim 0 1.2
  "$build/bin/Sibrelo.dll" -y -i seeds/speech.wav seeds/speech.amr 2>/dev/null
  for fmt in "mp3:-c:a libmp3lame -b:a 32k" "ogg:-c:a libvorbis" "wma:-c:a wmav2 -b:a 32k" "rm:-c:a real_144" \
              "m4a:-c:a aac" "flac:-c:a flac" "spx.ogg:-ar 16000 -c:a libspeex" "opus:-ar 48000 -c:a libopus" \
              "au:-c:a pcm_mulaw" "aiff:-c:a pcm_s16be" "ac3:-ar 48000 -c:a ac3"; do
    ext="${fmt%%:*}"; args="${fmt#*:}"
    # shellcheck disable=SC2086
    ffmpeg -v error -y -i seeds/speech.wav $args "seeds/speech.$ext"
  done
  ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -i seeds/speech.wav -shortest -c:v h263 -s 128x96 \
    -c:a aac seeds/clip.3gp
fi

"$build/fuzz/transcoder_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
  -print_final_stats=1 "$work/corpus" "$work/seeds"
