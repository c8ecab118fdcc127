// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Encodes PCM with an FFmpeg encoder and muxes it into the temporary file.

#include "output_io.h"
#include "output_plan.h"
#include "pcm_sink.h"

namespace transcoder {

// Write stamps each frame, encodes it and muxes the packets through io; Finish drains the encoder
// and completes the file, so it comes last. The format getters read the opened encoder, telling
// the caller how to shape its frames.
class EncoderSink : public PcmSink {
public:
    EncoderSink(const OutputPlan &plan, int fd);
    ~EncoderSink() override;

    AVSampleFormat SampleFormat() const override { return encoder->sample_fmt; }
    int SampleRate() const override { return encoder->sample_rate; }
    const AVChannelLayout &Layout() const override { return encoder->ch_layout; }
    int FrameSize() const override { return frameSize; }
    void Write(AVFrame &frame) override;
    void Finish() override;
    int64_t BytesWritten() const override { return io.Size(); }

private:
    void Send(const AVFrame *frame);

    // The descriptor io also uses, kept for Finish.
    int fd;
    OutputIo io;
    AVFormatContext *muxer = nullptr;
    AVStream *stream = nullptr;
    CodecContextPtr encoder;
    PacketPtr packet;
    int frameSize = 0;
    int64_t nextPts = 0;
};

} // namespace transcoder
