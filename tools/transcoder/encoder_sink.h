// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Encodes PCM with an FFmpeg encoder and muxes it into the temporary file.

#include "output_io.h"
#include "output_plan.h"
#include "pcm_sink.h"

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
    // Hands an encoded packet on: to the muxer, or for MP3 to the held place.
    void Mux(AVPacket &encoded);
    // Writes a packet into the file and empties it.
    void WritePacket(AVPacket &encoded);
    // Writes the held last MP3 frame, after it the silent frames that a short
    // stream needs to be identified by its content.
    void FinishMp3();

    int fd;
    OutputIo io;
    AVFormatContext *muxer = nullptr;
    AVStream *stream = nullptr;
    CodecContextPtr encoder;
    PacketPtr packet;
    int frameSize = 0;
    int64_t nextPts = 0;
    // MP3 only: the newest packet waits here until the next one comes, so
    // the last frame of the stream is known when the encoder is flushed.
    bool isMp3 = false;
    PacketPtr held;
    bool holding = false;
    int framesMuxed = 0;
};

} // namespace transcoder
