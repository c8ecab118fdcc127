#pragma once
// PCM from a buffer of interleaved float samples rendered beforehand (a MIDI
// performance), handed out in frames like a decoder's.

#include "pcm_source.h"

#include <vector>

namespace transcoder {

class BufferSource : public PcmSource {
public:
    BufferSource(std::vector<float> interleaved, int sampleRate, int channels);

    const AVFrame *Next() override;
    int SampleRate() const override { return rate; }
    int Channels() const override { return channels; }
    int64_t BitRate() const override { return int64_t{rate} * channels * 16; }

private:
    std::vector<float> samples;
    int rate;
    int channels;
    size_t nextSample = 0; // index of the next frame's first sample (per channel)
    FramePtr frame;
};

} // namespace transcoder
