// SPDX-License-Identifier: GPL-3.0-or-later
// Melody detection on aubio: its pitch detector (YIN, in MIDI units, with
// its confidence) and its onset detector run hop by hop over the recording;
// the note segmenter then turns the pitch track and attacks into notes.
//
// aubio's ready-made note tracker (aubio_notes) is not used: it takes a
// note's pitch from a window that still holds the previous note, and it only
// starts notes at onsets, so a sung or whistled line that glides from note to
// note without a new attack comes out with wrong or missing notes.
//
// The recording streams through: each hop's frame waits a moment (kFeedLag)
// before the segmenter takes it, so that every onset near it has been
// reported and judged an attack or not by then. aubio dates an onset a few
// hops before the hop that reports it, and judging it needs the levels up to
// attackSeconds after it; a second covers both with room to spare.
#include "melody_detect.h"
#include "midi_libraries.h"
#include "note_segmenter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace midi {
namespace {

constexpr smpl_t kSilenceDb = -60.0f;
constexpr smpl_t kMinConfidence = 0.6f;
constexpr float kLowestKey = 28.0f;   // E1, below any voice
constexpr float kHighestKey = 108.0f; // C8
constexpr smpl_t kMinInterOnsetMs = 50.0f;
constexpr double kFeedLag = 1.0;      // seconds between analysing a frame and segmenting it
constexpr double kLevelHistory = 2.0; // seconds of levels kept for judging late-dated onsets

// About 16 ms hops at any rate; the pitch window of four hops still spans
// several periods of a low voice.
uint_t HopSizeFor(int sampleRate) {
    uint_t hop = 32;
    while (hop * 2 <= static_cast<uint_t>(sampleRate) / 60)
        hop *= 2;
    return hop;
}

struct AubioDeleter {
    void operator()(aubio_pitch_t *p) const { Aubio().del_aubio_pitch(p); }
    void operator()(aubio_onset_t *o) const { Aubio().del_aubio_onset(o); }
    void operator()(fvec_t *v) const { Aubio().del_fvec(v); }
};
template <typename T>
using AubioPtr = std::unique_ptr<T, AubioDeleter>;

struct Level {
    double time;
    float db;
};

} // namespace

struct MelodyDetector::State {
    State(int sampleRate, uint_t hopSize, NoteOut out)
        : rate(sampleRate), hop(hopSize), window(hopSize * 4),
          pitch(Aubio().new_aubio_pitch("yinfast", window, hopSize, static_cast<uint_t>(sampleRate))),
          onset(Aubio().new_aubio_onset("default", window, hopSize, static_cast<uint_t>(sampleRate))),
          input(Aubio().new_fvec(hopSize)), pitchOut(Aubio().new_fvec(1)), onsetOut(Aubio().new_fvec(1)),
          settings(SettingsFor(sampleRate, hopSize)), segmenter(settings, std::move(out)) {}

    static SegmenterSettings SettingsFor(int sampleRate, uint_t hop) {
        SegmenterSettings s;
        s.frameSeconds = static_cast<double>(hop) / sampleRate;
        return s;
    }

    bool Usable() const { return pitch && onset && input && pitchOut && onsetOut; }

    void Configure() {
        aubio.aubio_pitch_set_unit(pitch.get(), "midi");
        aubio.aubio_pitch_set_silence(pitch.get(), kSilenceDb);
        aubio.aubio_onset_set_silence(onset.get(), kSilenceDb);
        aubio.aubio_onset_set_minioi_ms(onset.get(), kMinInterOnsetMs);
    }

    void Push(const float *mono, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            input->data[fill++] = std::clamp(mono[i], -1.0f, 1.0f);
            if (fill == hop)
                AnalyseHop();
        }
        received += count;
    }

    void Finish() {
        if (received == 0)
            return; // nothing heard, no notes
        // Run a few windows of silence past the end so the last note is closed.
        const std::size_t total = received + 4 * static_cast<std::size_t>(window);
        while (start < total) {
            while (fill < hop)
                input->data[fill++] = 0.0f;
            AnalyseHop();
        }
        JudgeOnsets(true);
        FeedFrames(true);
        segmenter.Finish(static_cast<double>(received) / rate);
    }

    void AnalyseHop() {
        aubio.aubio_pitch_do(pitch.get(), input.get(), pitchOut.get());
        aubio.aubio_onset_do(onset.get(), input.get(), onsetOut.get());
        if (onsetOut->data[0] != 0) {
            const double at = aubio.aubio_onset_get_last_s(onset.get());
            pendingOnsets.insert(std::upper_bound(pendingOnsets.begin(), pendingOnsets.end(), at), at);
        }

        PitchFrame frame;
        // The pitch window ends with this hop; date the frame at its centre.
        frame.time = (static_cast<double>(start + hop) - window / 2.0) / rate;
        frame.levelDb = aubio.aubio_db_spl(input.get());
        frame.levelTime = (static_cast<double>(start) + hop / 2.0) / rate;
        frame.key = pitchOut->data[0];
        frame.voiced = frame.levelDb > kSilenceDb && aubio.aubio_pitch_get_confidence(pitch.get()) >= kMinConfidence &&
                       frame.key >= kLowestKey && frame.key <= kHighestKey;
        levels.push_back({frame.levelTime, frame.levelDb});
        frames.push_back(frame);
        start += hop;
        fill = 0;

        JudgeOnsets(false);
        FeedFrames(false);
        ForgetOldLevels();
    }

    // An onset is judged once the levels up to attackSeconds after it are in.
    void JudgeOnsets(bool atEnd) {
        while (!pendingOnsets.empty()) {
            const double at = pendingOnsets.front();
            if (!atEnd && levels.back().time <= at + settings.attackSeconds)
                return;
            float before = 0.0f, after = -1000.0f;
            auto level = std::lower_bound(levels.begin(), levels.end(), at - settings.attackSeconds,
                                          [](const Level &l, double t) { return l.time < t; });
            for (; level != levels.end() && level->time <= at + settings.attackSeconds; ++level) {
                if (level->time < at)
                    before = std::min(before, level->db);
                else
                    after = std::max(after, level->db);
            }
            if (IsAttack(before, after, settings))
                segmenter.AddAttack(at);
            pendingOnsets.pop_front();
        }
    }

    void FeedFrames(bool atEnd) {
        while (!frames.empty()) {
            const PitchFrame &frame = frames.front();
            if (!atEnd && (levels.back().time < frame.time + kFeedLag ||
                           (!pendingOnsets.empty() && pendingOnsets.front() <= frame.time + kFeedLag / 2)))
                return;
            segmenter.Feed(frame);
            frames.pop_front();
        }
    }

    void ForgetOldLevels() {
        const double keepFrom =
            std::min(levels.back().time - kLevelHistory,
                     pendingOnsets.empty() ? levels.back().time : pendingOnsets.front() - 2 * settings.attackSeconds);
        while (levels.front().time < keepFrom)
            levels.pop_front();
    }

    const AubioLibrary &aubio = Aubio();
    const int rate;
    const uint_t hop;
    const uint_t window;
    AubioPtr<aubio_pitch_t> pitch;
    AubioPtr<aubio_onset_t> onset;
    AubioPtr<fvec_t> input;
    AubioPtr<fvec_t> pitchOut;
    AubioPtr<fvec_t> onsetOut;
    const SegmenterSettings settings;
    NoteSegmenter segmenter;

    uint_t fill = 0;                  // samples in input
    std::size_t start = 0;            // index of the first sample of the hop being filled
    std::size_t received = 0;         // samples pushed
    std::deque<double> pendingOnsets; // reported, not judged yet; in time order
    std::deque<Level> levels;         // recent hop levels
    std::deque<PitchFrame> frames;    // analysed, not segmented yet
};

MelodyDetector::MelodyDetector(int sampleRate, NoteOut out) {
    if (sampleRate < 1000)
        return;
    auto fresh = std::make_unique<State>(sampleRate, HopSizeFor(sampleRate), std::move(out));
    if (!fresh->Usable())
        return;
    fresh->Configure();
    state = std::move(fresh);
}

MelodyDetector::~MelodyDetector() = default;

void MelodyDetector::Push(const float *mono, std::size_t count) {
    if (state)
        state->Push(mono, count);
}

void MelodyDetector::Finish() {
    if (state)
        state->Finish();
}

int MelodyDetector::ResidueBelowLoudest() { return SegmenterSettings{}.quietestBelowLoudest; }

} // namespace midi
