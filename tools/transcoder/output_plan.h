// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a conversion writes: chosen from the options, the output's extension
// and the source's rate, channels and bitrate. Defaults are chosen so that a
// conversion never sounds worse than its source.

#include "av_util.h"
#include "options.h"

#include <string>

namespace transcoder {

// Raw: interleaved samples with no header (s16le, f32le), as a player takes them.
enum class OutputKind { Encoded, AmrNb, Midi, Raw };

struct SourceTraits {
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0; // 0 when unknown
};

struct OutputPlan {
    OutputKind kind = OutputKind::Encoded;
    const AVOutputFormat *muxer = nullptr; // Encoded only
    const AVCodec *encoder = nullptr;      // Encoded only
    int sampleRate = 0;
    int channels = 0;
    long bitRate = 0;                                 // bit/s; 0: the encoder's own choice
    int vorbisQuality = 0;                            // libvorbis without -ab: its quality scale 0..10
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE; // Raw only
};

// Throws TranscodeError when the options ask for something it cannot write.
OutputPlan PlanOutput(const Options &options, const SourceTraits &source);

// The default MP3 bitrate for a sample rate and channel count (bit/s).
long DefaultMp3BitRate(int sampleRate, int channels);

} // namespace transcoder
