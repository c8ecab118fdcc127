// Melody detection on aubio's note tracker. aubio_notes reports a note some
// frames after its onset (it takes the median pitch of the first frames), so
// a second onset detector with the same settings runs beside it to date each
// note at its onset, with aubio's own latency correction.
#include "melody_detect.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace midi {
namespace {

constexpr smpl_t kSilenceDb = -60.0f;
constexpr smpl_t kMinInterOnsetMs = 50.0f;

// About 16 ms hops at any rate: fine enough for onsets, while aubio's pitch
// window (four onset windows) still spans several periods of a low voice.
uint_t HopSizeFor(int sampleRate) {
    uint_t hop = 64;
    while (hop * 2 <= static_cast<uint_t>(sampleRate) / 60)
        hop *= 2;
    return hop;
}

struct AubioDeleter {
    void operator()(aubio_notes_t *n) const { del_aubio_notes(n); }
    void operator()(aubio_onset_t *o) const { del_aubio_onset(o); }
    void operator()(fvec_t *v) const { del_fvec(v); }
};
template <typename T> using AubioPtr = std::unique_ptr<T, AubioDeleter>;

} // namespace

std::vector<DetectedNote> DetectMelody(const std::vector<float> &mono, int sampleRate) {
    std::vector<DetectedNote> notes;
    if (sampleRate <= 0 || mono.empty())
        return notes;
    const uint_t hop = HopSizeFor(sampleRate);
    const uint_t window = hop * 4;
    const auto rate = static_cast<uint_t>(sampleRate);

    AubioPtr<aubio_notes_t> tracker(new_aubio_notes("default", window, hop, rate));
    AubioPtr<aubio_onset_t> onsets(new_aubio_onset("default", window, hop, rate));
    AubioPtr<fvec_t> input(new_fvec(hop));
    AubioPtr<fvec_t> output(new_fvec(3));
    AubioPtr<fvec_t> onsetOutput(new_fvec(1));
    if (!tracker || !onsets || !input || !output || !onsetOutput)
        return notes;
    aubio_notes_set_silence(tracker.get(), kSilenceDb);
    aubio_onset_set_silence(onsets.get(), kSilenceDb);
    aubio_notes_set_minioi_ms(tracker.get(), kMinInterOnsetMs);
    aubio_onset_set_minioi_ms(onsets.get(), kMinInterOnsetMs);

    const double seconds_per_sample = 1.0 / sampleRate;
    bool noteOpen = false;
    const auto closeOpenNote = [&](double at) {
        if (noteOpen)
            notes.back().release = std::max(at, notes.back().onset);
        noteOpen = false;
    };

    // Pad with silence at the end so that a note still sounding at the end
    // of the recording is reported too.
    const std::size_t total = mono.size() + 8 * window;
    for (std::size_t start = 0; start < total; start += hop) {
        for (uint_t i = 0; i < hop; ++i) {
            const std::size_t at = start + i;
            input->data[i] = at < mono.size() ? std::clamp(mono[at], -1.0f, 1.0f) : 0.0f;
        }
        aubio_onset_do(onsets.get(), input.get(), onsetOutput.get());
        aubio_notes_do(tracker.get(), input.get(), output.get());
        const double now = start * seconds_per_sample;
        if (output->data[2] != 0)
            closeOpenNote(now);
        if (output->data[0] != 0) {
            closeOpenNote(now);
            DetectedNote note;
            note.key = std::clamp(static_cast<int>(std::lround(output->data[0])), 0, 127);
            note.velocity = std::clamp(static_cast<int>(std::lround(output->data[1])), 1, 127);
            const double onset = aubio_onset_get_last_s(onsets.get());
            const double previousEnd = notes.empty() ? 0.0 : notes.back().release;
            note.onset = std::clamp(onset, previousEnd, now);
            notes.push_back(note);
            noteOpen = true;
        }
    }
    closeOpenNote(static_cast<double>(mono.size()) * seconds_per_sample);
    return notes;
}

} // namespace midi
