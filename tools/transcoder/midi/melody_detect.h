#pragma once
// The notes of a mono recording, as found by aubio's note detection.

#include <vector>

namespace midi {

struct DetectedNote {
    int key = 0;          // MIDI note number
    int velocity = 0;     // 1..127, from the loudness at the onset
    double onset = 0.0;   // seconds from the start of the recording
    double release = 0.0; // seconds; after onset
};

// Notes in time order, never overlapping. Empty when nothing tonal is found.
std::vector<DetectedNote> DetectMelody(const std::vector<float> &mono, int sampleRate);

} // namespace midi
