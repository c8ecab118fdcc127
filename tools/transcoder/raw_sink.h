// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Interleaved samples with no header (s16le or f32le) written to a file
// descriptor: the standard output of a run that feeds a player. A reader
// that goes away (a closed pipe) ends the run with a failure; nothing waits.

#include "output_plan.h"
#include "pcm_sink.h"

#include <cstdint>

namespace transcoder {

class RawSink : public PcmSink {
public:
    // dropFrames: converted samples left out before the first one written
    // (an exact start, see Mp3Source::StartAt).
    RawSink(const OutputPlan &plan, int fd, int64_t dropFrames);
    ~RawSink() override;
    RawSink(const RawSink &) = delete;
    RawSink &operator=(const RawSink &) = delete;

    AVSampleFormat SampleFormat() const override { return format; }
    int SampleRate() const override { return rate; }
    const AVChannelLayout &Layout() const override { return layout; }
    int FrameSize() const override { return 0; }
    void Write(AVFrame &frame) override;
    void Finish() override {}
    int64_t BytesWritten() const override { return written; }

private:
    int fd;
    AVSampleFormat format;
    int rate;
    AVChannelLayout layout{};
    int64_t toDrop;
    int64_t written = 0;
};

} // namespace transcoder
