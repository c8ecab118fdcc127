#pragma once
// Collects mono PCM and, at the end, writes the melody found in it as a
// Standard MIDI File into the temporary file.

#include "pcm_sink.h"

#include <string>
#include <vector>

namespace transcoder {

class MidiSink : public PcmSink {
public:
    MidiSink(int sampleRate, std::string tempPath);

    AVSampleFormat SampleFormat() const override { return AV_SAMPLE_FMT_FLT; }
    int SampleRate() const override { return rate; }
    const AVChannelLayout &Layout() const override { return layout; }
    int FrameSize() const override { return 0; }
    void Write(AVFrame &frame) override;
    void Finish() override;
    int64_t BytesWritten() const override { return written; }

private:
    int rate;
    std::string tempPath;
    std::vector<float> samples;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
    int64_t written = 0;
};

} // namespace transcoder
