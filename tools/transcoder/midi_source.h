// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PCM from a MIDI performance, rendered at a rate suited to the planned
// output and handed out in frames like a decoder's.

#include "input_io.h"
#include "midi.h"
#include "output_plan.h"
#include "pcm_source.h"
#include "progress.h"

#include <memory>
#include <string>
#include <vector>

namespace transcoder {

class MidiSource : public PcmSource {
public:
    // What the output of a MIDI input is planned from: the synthesizer's
    // full sound, 44.1 kHz stereo.
    static SourceTraits PlanningTraits();

    // Reads and checks the file open in input. Throws TranscodeError naming
    // the file by path when it is refused (its length from the tempo map
    // among the reasons).
    MidiSource(std::unique_ptr<FileInputIo> input, const std::string &path);

    // Renders the performance once for the planned output, which finds its
    // level and length (progress shows the time rendered). Throws
    // TranscodeError naming the file when it holds no sound or the
    // synthesizer cannot play it; nothing has been written then.
    void Prepare(const OutputPlan &plan, ProgressReporter *progress);

    const AVFrame *Next() override;
    int SampleRate() const override { return performance->SampleRate(); }
    int Channels() const override { return performance->Channels(); }
    int64_t BitRate() const override { return int64_t{SampleRate()} * Channels() * 16; }
    // The part of the rendered sound handed out (Prepare, the rendering,
    // reports its own progress as a stage before).
    double PartDone() const override;

private:
    std::string path;
    std::unique_ptr<midi::MidiPerformance> performance;
    std::vector<float> samples; // one frame's interleaved samples
    int64_t handedOut = 0;      // frames
    FramePtr frame;
};

} // namespace transcoder
