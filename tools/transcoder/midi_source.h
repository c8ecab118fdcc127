#pragma once
// PCM from a MIDI performance, rendered block by block as the pipeline asks
// for it and handed out in frames like a decoder's.

#include "midi.h"
#include "pcm_source.h"
#include "progress.h"

#include <memory>
#include <string>
#include <vector>

namespace transcoder {

class MidiSource : public PcmSource {
public:
    // Opens the performance and runs its first pass, which finds its level
    // and length (progress shows the time rendered). Throws TranscodeError
    // when the file is refused (its length from the tempo map among the
    // reasons) or holds no sound; nothing has been written then.
    MidiSource(const std::string &path, int sampleRate, int channels, ProgressReporter *progress);

    const AVFrame *Next() override;
    int SampleRate() const override { return performance->SampleRate(); }
    int Channels() const override { return performance->Channels(); }
    int64_t BitRate() const override { return int64_t{SampleRate()} * Channels() * 16; }

private:
    std::string path;
    std::unique_ptr<midi::MidiPerformance> performance;
    std::vector<float> samples; // one frame's interleaved samples
    FramePtr frame;
};

} // namespace transcoder
