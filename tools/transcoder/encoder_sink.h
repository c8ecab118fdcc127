// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Encodes PCM with an FFmpeg encoder and muxes it into the temporary file.

#include "output_io.h"
#include "output_plan.h"
#include "pcm_sink.h"

#include <vector>

namespace transcoder {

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
    // Hands an encoded packet on: to the muxer, or while an MP3's first
    // packets wait to them.
    void Mux(AVPacket &encoded);
    // Writes the waiting packets; from then on packets are written as they come.
    void WriteEarlyPackets();
    // Writes a packet into the file and empties it.
    void WritePacket(AVPacket &encoded);
    void WriteSilentFrame(uint32_t header, int bytes, int64_t pts, int64_t duration, int64_t skipped, int64_t padding);
    // Writes the waiting packets of a short MP3 with the silent frames
    // around them that it needs to be identified by its content.
    void FinishMp3();

    int fd;
    OutputIo io;
    AVFormatContext *muxer = nullptr;
    AVStream *stream = nullptr;
    CodecContextPtr encoder;
    PacketPtr packet;
    int frameSize = 0;
    int64_t nextPts = 0;
    // MP3 only: the first packets wait here until there are enough of them,
    // or the stream ends short and is lengthened.
    bool isMp3 = false;
    bool waiting = false;
    std::vector<PacketPtr> early;
};

} // namespace transcoder
