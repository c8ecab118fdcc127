// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds the melody of mono PCM as it comes and writes its notes into the
// temporary file as a Standard MIDI File while they are found.

#include "midi.h"
#include "pcm_sink.h"

namespace transcoder {

class MidiSink : public PcmSink {
public:
    MidiSink(int sampleRate, int fd);

    AVSampleFormat SampleFormat() const override { return AV_SAMPLE_FMT_FLT; }
    int SampleRate() const override { return rate; }
    const AVChannelLayout &Layout() const override { return layout; }
    int FrameSize() const override { return 0; }
    void Write(AVFrame &frame) override;
    void Finish() override;
    int64_t BytesWritten() const override { return melody.BytesWritten(); }

private:
    int rate;
    midi::MelodyMidiWriter melody;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
};

} // namespace transcoder
