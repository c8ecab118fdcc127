#include "midi_sink.h"

#include "transcode_error.h"

namespace transcoder {

MidiSink::MidiSink(int sampleRate, int fd) : rate(sampleRate), melody(sampleRate, fd) {}

void MidiSink::Write(AVFrame &frame) {
    std::string error;
    if (!melody.Push(reinterpret_cast<const float *>(frame.data[0]), static_cast<size_t>(frame.nb_samples), error))
        throw TranscodeError(error.empty() ? "MIDI output failed" : error);
}

void MidiSink::Finish() {
    std::string error;
    if (!melody.Finish(error))
        throw TranscodeError(error.empty() ? "MIDI output failed" : error);
    if (melody.BytesWritten() == 0)
        throw TranscodeError("MIDI output failed: nothing was written");
}

} // namespace transcoder
