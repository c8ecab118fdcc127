#include "midi_sink.h"

#include "midi.h"
#include "transcode_error.h"

#include <sys/stat.h>

namespace transcoder {

MidiSink::MidiSink(int sampleRate, std::string path) : rate(sampleRate), tempPath(std::move(path)) {}

void MidiSink::Write(AVFrame &frame) {
    const auto *data = reinterpret_cast<const float *>(frame.data[0]);
    samples.insert(samples.end(), data, data + frame.nb_samples);
}

void MidiSink::Finish() {
    std::string error;
    if (!midi::WriteMelodyMidi(samples, rate, tempPath, error))
        throw TranscodeError(error.empty() ? "MIDI output failed" : error);
    struct stat info {};
    if (::stat(tempPath.c_str(), &info) != 0 || info.st_size == 0)
        throw TranscodeError("MIDI output failed: nothing was written");
    written = info.st_size;
}

} // namespace transcoder
