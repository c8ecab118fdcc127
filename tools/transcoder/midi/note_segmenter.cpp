// SPDX-License-Identifier: GPL-3.0-or-later
// Note segmentation with hysteresis: a pitch track wobbles (vibrato, codec
// noise, the frames that straddle two notes), so a note changes only when a
// different pitch holds for a while, and ends only after a real gap.
#include "note_segmenter.h"

#include <algorithm>
#include <cmath>

namespace midi {
namespace {

constexpr float kSameNoteSemitones = 0.75f; // pitch drift tolerated inside a note
// Attacks kept for a note that is interrupted by a long wavering stretch and
// then resumed; beyond this many (about an hour of attacks) the oldest go.
constexpr std::size_t kMaxKeptAttacks = 1 << 16;

int FramesFor(double seconds, double frameSeconds) {
    return std::max(1, static_cast<int>(std::ceil(seconds / frameSeconds - 1e-9)));
}

int VelocityFromLevel(float levelDb) {
    // As aubio's note tracker does: full scale gives 127, each dB below one less.
    return std::clamp(static_cast<int>(std::floor(127.0f + levelDb)), 1, 127);
}

} // namespace

bool IsAttack(float quietestBefore, float loudestAfter, const SegmenterSettings &settings) {
    return loudestAfter >= quietestBefore + settings.attackRiseDb;
}

NoteSegmenter::NoteSegmenter(const SegmenterSettings &chosen, NoteOut notes)
    : settings(chosen), stableFrames(FramesFor(chosen.stableSeconds, chosen.frameSeconds)),
      gapFrames(FramesFor(chosen.gapSeconds, chosen.frameSeconds)), out(std::move(notes)) {}

void NoteSegmenter::AddAttack(double seconds) {
    attacks.push_back(seconds);
    if (attacks.size() > kMaxKeptAttacks) {
        attacks.pop_front();
        if (nextOnset > 0)
            --nextOnset;
    }
}

void NoteSegmenter::Feed(const PitchFrame &frame) {
    ForgetPassedAttacks(frame.time);
    if (!frame.voiced) {
        candidate.reset();
        departure.reset();
        if (current && ++unvoicedRun == 1)
            gapStart = frame.time;
        if (current && unvoicedRun >= gapFrames)
            Close(gapStart);
        return;
    }
    unvoicedRun = 0;
    const int key = static_cast<int>(std::lround(frame.key));
    if (current && std::fabs(frame.key - static_cast<float>(current->key)) < kSameNoteSemitones) {
        candidate.reset();
        departure.reset();
        SplitAtRepeatedOnset(frame.time, VelocityFromLevel(frame.levelDb));
        current->velocity = std::max(current->velocity, VelocityFromLevel(frame.levelDb));
        return;
    }
    if (!departure)
        departure = frame.time;
    if (!candidate || candidate->key != key)
        candidate = Candidate{key, frame.time, 0, 0};
    ++candidate->frames;
    candidate->velocity = std::max(candidate->velocity, VelocityFromLevel(frame.levelDb));
    if (candidate->frames >= stableFrames) {
        // The frames between the last of the old pitch and the steady new
        // one straddle the change: the note starts with the first of them.
        const double start = SnappedStart(std::min(candidate->start, *departure));
        if (current)
            Close(start);
        Open(candidate->key, start, candidate->velocity);
        candidate.reset();
        departure.reset();
    }
}

void NoteSegmenter::Finish(double end) {
    endSeconds = end;
    if (current)
        Close(unvoicedRun > 0 ? gapStart : endSeconds);
}

// The start of a note: the nearest onset when one is close, but never
// before the end of the previous note.
double NoteSegmenter::SnappedStart(double start) const {
    double best = start;
    for (double onset : attacks)
        if (std::fabs(onset - start) <= settings.onsetSnapSeconds && std::fabs(onset - start) < std::fabs(best - start))
            best = onset;
    return std::max(best, lastRelease.value_or(0.0));
}

// An onset well inside a note, after which the pitch holds, is a
// repeated note. (An onset where the pitch changes is left to the pitch.)
void NoteSegmenter::SplitAtRepeatedOnset(double now, int velocity) {
    while (nextOnset < attacks.size() && attacks[nextOnset] <= current->onset + settings.minNoteSeconds)
        ++nextOnset;
    if (nextOnset < attacks.size() && attacks[nextOnset] + settings.stableSeconds <= now) {
        const double at = attacks[nextOnset++];
        const int key = current->key;
        Close(at);
        Open(key, at, velocity);
    }
}

void NoteSegmenter::Open(int key, double start, int velocity) {
    current = DetectedNote{key, velocity, start, start};
    while (nextOnset < attacks.size() && attacks[nextOnset] <= start)
        ++nextOnset;
}

void NoteSegmenter::Close(double end) {
    current->release = std::min(std::max(end, current->onset), endSeconds);
    if (current->release - current->onset >= settings.minNoteSeconds) {
        lastRelease = current->release;
        out(*current);
    }
    current.reset();
}

// An attack that is passed (behind nextOnset) matters only to the start of a
// note near it; a note starts no earlier than the pending departure, or this
// frame, less the snap distance (and a frame more, clear of rounding).
void NoteSegmenter::ForgetPassedAttacks(double now) {
    const double earliestStart = (departure ? *departure : now) - settings.onsetSnapSeconds - settings.frameSeconds;
    while (nextOnset > 0 && attacks.front() < earliestStart) {
        attacks.pop_front();
        --nextOnset;
    }
}

} // namespace midi
