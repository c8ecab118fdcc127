// Note segmentation with hysteresis: a pitch track wobbles (vibrato, codec
// noise, the frames that straddle two notes), so a note changes only when a
// different pitch holds for a while, and ends only after a real gap.
#include "note_segmenter.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace midi {
namespace {

constexpr float kSameNoteSemitones = 0.75f; // pitch drift tolerated inside a note

int FramesFor(double seconds, double frameSeconds) {
    return std::max(1, static_cast<int>(std::ceil(seconds / frameSeconds - 1e-9)));
}

int VelocityFromLevel(float levelDb) {
    // As aubio's note tracker does: full scale gives 127, each dB below one less.
    return std::clamp(static_cast<int>(std::floor(127.0f + levelDb)), 1, 127);
}

class Segmenter {
public:
    Segmenter(const std::vector<double> &onsets, double endSeconds, const SegmenterSettings &settings)
        : onsets(onsets), endSeconds(endSeconds), settings(settings),
          stableFrames(FramesFor(settings.stableSeconds, settings.frameSeconds)),
          gapFrames(FramesFor(settings.gapSeconds, settings.frameSeconds)) {}

    void Feed(const PitchFrame &frame) {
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

    std::vector<DetectedNote> Finish() {
        if (current)
            Close(unvoicedRun > 0 ? gapStart : endSeconds);
        int loudest = 0;
        for (const DetectedNote &note : notes)
            loudest = std::max(loudest, note.velocity);
        std::erase_if(notes, [&](const DetectedNote &note) {
            return note.velocity < loudest - settings.quietestBelowLoudest;
        });
        return std::move(notes);
    }

private:
    struct Candidate {
        int key;
        double start;
        int frames;
        int velocity;
    };

    // The start of a note: the nearest onset when one is close, but never
    // before the end of the previous note.
    double SnappedStart(double start) const {
        double best = start;
        for (double onset : onsets)
            if (std::fabs(onset - start) <= settings.onsetSnapSeconds && std::fabs(onset - start) < std::fabs(best - start))
                best = onset;
        const double previousEnd = notes.empty() ? 0.0 : notes.back().release;
        return std::max(best, previousEnd);
    }

    // An onset well inside a note, after which the pitch holds, is a
    // repeated note. (An onset where the pitch changes is left to the pitch.)
    void SplitAtRepeatedOnset(double now, int velocity) {
        while (nextOnset < onsets.size() && onsets[nextOnset] <= current->onset + settings.minNoteSeconds)
            ++nextOnset;
        if (nextOnset < onsets.size() && onsets[nextOnset] + settings.stableSeconds <= now) {
            const double at = onsets[nextOnset++];
            const int key = current->key;
            Close(at);
            Open(key, at, velocity);
        }
    }

    void Open(int key, double start, int velocity) {
        current = DetectedNote{key, velocity, start, start};
        while (nextOnset < onsets.size() && onsets[nextOnset] <= start)
            ++nextOnset;
    }

    void Close(double end) {
        current->release = std::min(std::max(end, current->onset), endSeconds);
        if (current->release - current->onset >= settings.minNoteSeconds)
            notes.push_back(*current);
        current.reset();
    }

    const std::vector<double> &onsets;
    const double endSeconds;
    const SegmenterSettings settings;
    const int stableFrames;
    const int gapFrames;

    std::vector<DetectedNote> notes;
    std::optional<DetectedNote> current;
    std::optional<Candidate> candidate;
    std::optional<double> departure; // first voiced frame that left the current note
    std::size_t nextOnset = 0;
    int unvoicedRun = 0;
    double gapStart = 0.0;
};

// Onset detectors also fire where a sound stops or wavers; an attack is an
// onset after which the level rises clearly over the level just before it.
std::vector<double> Attacks(const std::vector<PitchFrame> &frames, std::vector<double> onsets,
                            const SegmenterSettings &settings) {
    std::sort(onsets.begin(), onsets.end());
    std::vector<double> attacks;
    for (double onset : onsets) {
        float before = 0.0f, after = -1000.0f;
        auto frame = std::lower_bound(frames.begin(), frames.end(), onset - settings.attackSeconds,
                                      [](const PitchFrame &f, double t) { return f.levelTime < t; });
        for (; frame != frames.end() && frame->levelTime <= onset + settings.attackSeconds; ++frame) {
            if (frame->levelTime < onset)
                before = std::min(before, frame->levelDb);
            else
                after = std::max(after, frame->levelDb);
        }
        if (after >= before + settings.attackRiseDb)
            attacks.push_back(onset);
    }
    return attacks;
}

} // namespace

std::vector<DetectedNote> SegmentNotes(const std::vector<PitchFrame> &frames, const std::vector<double> &onsets,
                                       double endSeconds, const SegmenterSettings &settings) {
    const std::vector<double> attacks = Attacks(frames, onsets, settings);
    Segmenter segmenter(attacks, endSeconds, settings);
    for (const PitchFrame &frame : frames)
        segmenter.Feed(frame);
    return segmenter.Finish();
}

} // namespace midi
