// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns a pitch track and attack times into notes, as the frames come.

#include "melody_detect.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <optional>

namespace midi {

// One analysis frame of a recording.
struct PitchFrame {
    double time = 0.0;       // seconds: the centre of the frame's pitch window
    bool voiced = false;     // a confident pitch above the silence threshold
    float key = 0.0f;        // fractional MIDI note number, when voiced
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

// Onset detectors also fire where a sound stops or wavers; an attack is an
// onset after which the level rises clearly over the level just before it:
// the quietest frame level within attackSeconds before the onset (0 dB when
// none) against the loudest from it on (-1000 dB when none).
bool IsAttack(float quietestBefore, float loudestAfter, const SegmenterSettings &settings);

// Notes in time order, never overlapping: a note starts where a pitch has
// held steady, ends where the pitch changes for good or the sound stops, and
// an attack inside a note of one pitch starts a new note: a repeated note.
// Velocity follows the loudest frame of the note. Each note is handed out
// when it ends, before the loudness check of the whole recording (see
// quietestBelowLoudest), which is the caller's.
//
// Attacks are added in time order, every attack up to a frame's time plus
// onsetSnapSeconds before that frame is fed.
class NoteSegmenter {
public:
    using NoteOut = std::function<void(const DetectedNote &)>;
    NoteSegmenter(const SegmenterSettings &settings, NoteOut out);

    void AddAttack(double seconds);
    void Feed(const PitchFrame &frame);
    // Ends the last note: the recording is endSeconds long.
    void Finish(double endSeconds);

private:
    struct Candidate {
        int key;
        double start;
        int frames;
        int velocity;
    };

    double SnappedStart(double start) const;
    void SplitAtRepeatedOnset(double now, int velocity);
    void Open(int key, double start, int velocity);
    void Close(double end);
    void ForgetPassedAttacks(double now);

    const SegmenterSettings settings;
    const int stableFrames;
    const int gapFrames;
    const NoteOut out;
    double endSeconds = std::numeric_limits<double>::infinity(); // known at Finish

    // Attacks still of use; attacks[nextOnset] is the first not yet passed.
    std::deque<double> attacks;
    std::size_t nextOnset = 0;
    std::optional<double> lastRelease; // of the last note handed out
    std::optional<DetectedNote> current;
    std::optional<Candidate> candidate;
    std::optional<double> departure; // first voiced frame that left the current note
    int unvoicedRun = 0;
    double gapStart = 0.0;
};

} // namespace midi
