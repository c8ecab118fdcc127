// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Encodes 8000 Hz mono PCM as AMR-NB with opencore-amrnb and writes the
// AMR file format: "#!AMR\n" followed by the speech frames.

#include "output_io.h"
#include "pcm_sink.h"

namespace transcoder {

class AmrSink : public PcmSink {
public:
    // bitRate selects the mode: the highest AMR-NB rate not above it
    // (4.75 kbit/s when it is below every mode).
    AmrSink(long bitRate, int fd);
    ~AmrSink() override;

    AVSampleFormat SampleFormat() const override { return AV_SAMPLE_FMT_S16; }
    int SampleRate() const override { return 8000; }
    const AVChannelLayout &Layout() const override { return layout; }
    int FrameSize() const override { return kSamplesPerFrame; }
    void Write(AVFrame &frame) override;
    void Finish() override;
    int64_t BytesWritten() const override { return io.Size(); }

    // The mode's number (0 = 4.75 kbit/s ... 7 = 12.2 kbit/s) for a bitrate.
    static int ModeForBitRate(long bitRate);

    static constexpr int kSamplesPerFrame = 160; // 20 ms

private:
    OutputIo io;
    void *state = nullptr;
    int mode;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
};

} // namespace transcoder
