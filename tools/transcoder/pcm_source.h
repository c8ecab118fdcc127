// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the audio of a conversion comes from: FFmpeg's demuxer and decoder,
// or a buffer rendered beforehand (a MIDI performance). Either way it hands
// out AVFrames of PCM, which the pipeline converts for the output.

#include "av_util.h"

#include <cstdint>

namespace transcoder {

class PcmSource {
public:
    virtual ~PcmSource() = default;
    // The next frame, or nullptr at the end. The frame stays valid until the
    // next call. Its format, rate and channel layout may change between frames.
    virtual const AVFrame *Next() = 0;
    // The audio's rate and channel count as first decoded; they plan the output.
    virtual int SampleRate() const = 0;
    virtual int Channels() const = 0;
    // The source's own bitrate in bit/s, 0 when unknown; lossless sources
    // report their PCM rate.
    virtual int64_t BitRate() const = 0;
    // The part of the source that the frames handed out so far stand for,
    // 0 to 1: how far the conversion is, to tell when it nears its end.
    virtual double PartDone() const = 0;
};

} // namespace transcoder
