// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFmpeg's RealMedia muxer (5.1) cannot tell the frame duration of RealAudio
// 1.0 (14.4) from its codec parameters, so it writes a duration of 0 into
// the file and stream headers, 0 as every packet's timestamp and 0 as the
// coded frame size: players then show 0:00 and cannot seek. This puts in the
// values the muxer means to write, from the encoder's frame duration.

#include <cstdint>

namespace transcoder {

struct RealAudioStream {
    int frameSamples = 0; // samples per coded frame (one frame per packet)
    int sampleRate = 0;
    int64_t bitRate = 0;
};

// Rewrites the headers and packet timestamps of the single-stream
// RealMedia file in fd. False when the file is not laid out as expected;
// its headers are then left as the muxer wrote them. Throws TranscodeError
// when reading or writing the file fails.
bool FixRealMediaTimes(int fd, const RealAudioStream &stream);

} // namespace transcoder
