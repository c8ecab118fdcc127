// MIDI is not available in this build yet: both directions are a clear error.
#include "midi.h"

namespace midi {

bool RenderMidiFile(const std::string &, int, int, std::vector<float> &, std::string &error) {
    error = "MIDI input is not supported";
    return false;
}

bool WriteMelodyMidi(const std::vector<float> &, int, const std::string &, std::string &error) {
    error = "MIDI output is not supported";
    return false;
}

} // namespace midi
