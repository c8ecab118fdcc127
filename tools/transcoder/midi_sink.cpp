// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi_sink.h"

#include "transcode_error.h"

namespace transcoder {

// Hands the samples of each frame to the melody writer as they arrive; Finish ends the detection
// and then fails the conversion if the file stayed empty.
MidiSink::MidiSink(int sampleRate, int fd) : rate(sampleRate), melody(sampleRate, fd) {}

void MidiSink::Write(AVFrame &frame) {
    melody.Push(reinterpret_cast<const float *>(frame.data[0]), static_cast<size_t>(frame.nb_samples));
}

void MidiSink::Finish() {
    melody.Finish();
    if (melody.BytesWritten() == 0)
        throw TranscodeError("MIDI output failed: nothing was written");
}

} // namespace transcoder
