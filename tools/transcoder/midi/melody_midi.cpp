// A recording's melody written as a MIDI file.
#include "melody_detect.h"
#include "midi.h"
#include "smf_writer.h"

namespace midi {

bool WriteMelodyMidi(const std::vector<float> &mono, int sampleRate, const std::string &outPath,
                     std::string &error) {
    if (sampleRate <= 0) {
        error = "bad sample rate " + std::to_string(sampleRate) + " for melody detection";
        return false;
    }
    return WriteFileBytes(outPath, MelodySmf(DetectMelody(mono, sampleRate)), error);
}

} // namespace midi
