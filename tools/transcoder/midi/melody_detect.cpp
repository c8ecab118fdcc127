// Melody detection on aubio: its pitch detector (YIN, in MIDI units, with
// its confidence) and its onset detector run hop by hop over the recording;
// the note segmenter then turns the pitch track and onsets into notes.
//
// aubio's ready-made note tracker (aubio_notes) is not used: it takes a
// note's pitch from a window that still holds the previous note, and it only
// starts notes at onsets, so a sung or whistled line that glides from note to
// note without a new attack comes out with wrong or missing notes.
#include "melody_detect.h"
#include "note_segmenter.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace midi {
namespace {

constexpr smpl_t kSilenceDb = -60.0f;
constexpr smpl_t kMinConfidence = 0.6f;
constexpr float kLowestKey = 28.0f;  // E1, below any voice
constexpr float kHighestKey = 108.0f; // C8
constexpr smpl_t kMinInterOnsetMs = 50.0f;

// About 16 ms hops at any rate; the pitch window of four hops still spans
// several periods of a low voice.
uint_t HopSizeFor(int sampleRate) {
    uint_t hop = 32;
    while (hop * 2 <= static_cast<uint_t>(sampleRate) / 60)
        hop *= 2;
    return hop;
}

struct AubioDeleter {
    void operator()(aubio_pitch_t *p) const { del_aubio_pitch(p); }
    void operator()(aubio_onset_t *o) const { del_aubio_onset(o); }
    void operator()(fvec_t *v) const { del_fvec(v); }
};
template <typename T> using AubioPtr = std::unique_ptr<T, AubioDeleter>;

} // namespace

std::vector<DetectedNote> DetectMelody(const std::vector<float> &mono, int sampleRate) {
    if (sampleRate < 1000 || mono.empty())
        return {};
    const uint_t hop = HopSizeFor(sampleRate);
    const uint_t window = hop * 4;
    const auto rate = static_cast<uint_t>(sampleRate);

    AubioPtr<aubio_pitch_t> pitch(new_aubio_pitch("yinfast", window, hop, rate));
    AubioPtr<aubio_onset_t> onset(new_aubio_onset("default", window, hop, rate));
    AubioPtr<fvec_t> input(new_fvec(hop));
    AubioPtr<fvec_t> pitchOut(new_fvec(1));
    AubioPtr<fvec_t> onsetOut(new_fvec(1));
    if (!pitch || !onset || !input || !pitchOut || !onsetOut)
        return {};
    aubio_pitch_set_unit(pitch.get(), "midi");
    aubio_pitch_set_silence(pitch.get(), kSilenceDb);
    aubio_onset_set_silence(onset.get(), kSilenceDb);
    aubio_onset_set_minioi_ms(onset.get(), kMinInterOnsetMs);

    std::vector<PitchFrame> frames;
    std::vector<double> onsets;
    // Run a few windows of silence past the end so the last note is closed.
    const std::size_t total = mono.size() + 4 * window;
    for (std::size_t start = 0; start < total; start += hop) {
        for (uint_t i = 0; i < hop; ++i) {
            const std::size_t at = start + i;
            input->data[i] = at < mono.size() ? std::clamp(mono[at], -1.0f, 1.0f) : 0.0f;
        }
        aubio_pitch_do(pitch.get(), input.get(), pitchOut.get());
        aubio_onset_do(onset.get(), input.get(), onsetOut.get());
        if (onsetOut->data[0] != 0)
            onsets.push_back(aubio_onset_get_last_s(onset.get()));

        PitchFrame frame;
        // The pitch window ends with this hop; date the frame at its centre.
        frame.time = (static_cast<double>(start + hop) - window / 2.0) / sampleRate;
        frame.levelDb = aubio_db_spl(input.get());
        frame.levelTime = (start + hop / 2.0) / sampleRate;
        frame.key = pitchOut->data[0];
        frame.voiced = frame.levelDb > kSilenceDb && aubio_pitch_get_confidence(pitch.get()) >= kMinConfidence &&
                       frame.key >= kLowestKey && frame.key <= kHighestKey;
        frames.push_back(frame);
    }

    SegmenterSettings settings;
    settings.frameSeconds = static_cast<double>(hop) / sampleRate;
    return SegmentNotes(frames, onsets, static_cast<double>(mono.size()) / sampleRate, settings);
}

} // namespace midi
