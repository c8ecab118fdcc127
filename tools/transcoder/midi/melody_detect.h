// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notes of a mono recording, found by aubio's pitch and onset detection
// as the recording streams in.

#include <cstddef>
#include <functional>
#include <memory>

namespace midi {

struct DetectedNote {
    int key = 0;          // MIDI note number
    int velocity = 0;     // 1..127, from the loudness at the onset
    double onset = 0.0;   // seconds from the start of the recording
    double release = 0.0; // seconds; after onset
};

// Hands out the notes of a recording in time order, never overlapping, each
// about a second after it ends. Memory stays the same whatever the length.
// The caller drops the notes far quieter than the loudest of the recording
// (ResidueBelowLoudest velocity steps), which only the end can tell.
class MelodyDetector {
public:
    using NoteOut = std::function<void(const DetectedNote &)>;
    MelodyDetector(int sampleRate, NoteOut out);
    ~MelodyDetector();
    MelodyDetector(const MelodyDetector &) = delete;
    MelodyDetector &operator=(const MelodyDetector &) = delete;

    // Takes the next samples, floats in [-1, 1] (louder ones are clipped).
    void Push(const float *mono, std::size_t count);
    // Ends the recording and hands out its last notes.
    void Finish();

    static int ResidueBelowLoudest();

private:
    struct State;
    std::unique_ptr<State> state; // null when nothing can be found (bad rate)
};

} // namespace midi
