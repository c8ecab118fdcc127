// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the audio of a conversion goes: an FFmpeg encoder and muxer, the
// AMR-NB encoder, or the melody finder that writes MIDI. Each sink writes to
// the conversion's temporary file and says which PCM it takes.

#include "av_util.h"

#include <cstdint>

namespace transcoder {

class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual AVSampleFormat SampleFormat() const = 0;
    virtual int SampleRate() const = 0;
    virtual const AVChannelLayout &Layout() const = 0;
    // Samples per Write: every call but the last gets exactly this many; 0
    // means any count.
    virtual int FrameSize() const = 0;
    // Takes one frame of samples in the sink's format. The frame is writable
    // and has room for FrameSize() samples, so a sink may pad a short last
    // frame in place.
    virtual void Write(AVFrame &frame) = 0;
    // Flushes everything into the temporary file; the file is complete after it.
    virtual void Finish() = 0;
    // Bytes in the output so far, for the progress text.
    virtual int64_t BytesWritten() const = 0;
};

} // namespace transcoder
