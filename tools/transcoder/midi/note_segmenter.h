#pragma once
// Turns a pitch track and onset times into notes.

#include "melody_detect.h"

#include <vector>

namespace midi {

// One analysis frame of a recording.
struct PitchFrame {
    double time = 0.0;   // seconds: the centre of the frame's pitch window
    bool voiced = false; // a confident pitch above the silence threshold
    float key = 0.0f;    // fractional MIDI note number, when voiced
    float levelDb = -120.0f; // loudness of the latest hop
    double levelTime = 0.0;  // seconds: the centre of that hop
};

struct SegmenterSettings {
    double frameSeconds = 0.016; // time between frames
    double stableSeconds = 0.05; // a new pitch must hold this long to start a note
    double gapSeconds = 0.03;    // an unvoiced stretch this long ends a note
    double minNoteSeconds = 0.08;
    double onsetSnapSeconds = 0.05; // a note start this near an onset moves to it
    double attackSeconds = 0.05;    // an onset counts when the level rises within this
    float attackRiseDb = 6.0f;      // by this much over the level just before it
    int quietestBelowLoudest = 40;  // velocity steps (dB): quieter notes are residue (reverb, hum)
};

// Notes in time order, never overlapping: a note starts where a pitch has
// held steady, ends where the pitch changes for good or the sound stops, and
// an attack (an onset where the level rises) inside a note of one pitch
// starts a new note: a repeated note. Velocity follows the loudest frame of
// the note; notes far quieter than the loudest one are left out.
std::vector<DetectedNote> SegmentNotes(const std::vector<PitchFrame> &frames, const std::vector<double> &onsets,
                                       double endSeconds, const SegmenterSettings &settings);

} // namespace midi
