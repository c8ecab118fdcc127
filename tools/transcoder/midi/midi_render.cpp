// Renders a Standard MIDI File offline with libfluidsynth: the synthesizer is
// driven by its own sample clock (no audio driver), the player's events are
// rendered block by block, then the release tail until it falls silent.
#include "midi.h"
#include "smf_check.h"
#include "soundfont_path.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace midi {
namespace {

constexpr long kMaxFileBytes = 16L * 1024 * 1024;
constexpr double kMaxPerformanceSeconds = 30.0 * 60.0; // bounds memory and time for hostile tempos
constexpr double kMaxTailSeconds = 10.0;
constexpr double kSilentTailSeconds = 0.1;
constexpr float kTailDecay = 1.0e-3f;     // -60 dB
constexpr float kSilenceFloor = 1.0e-6f;
constexpr float kTargetPeak = 0.891f;     // -1 dBFS
constexpr float kMaxMakeUpGain = 10.0f;   // +20 dB
constexpr int kBlockFrames = 512;
constexpr int kSustainPedal = 64;
constexpr int kSostenutoPedal = 66;
constexpr double kSynthGain = 0.5;

// fluidsynth logs to stderr by default, which would mix into the progress
// text; keep only the last message, to explain a failed call.
std::string &LastSynthMessage() {
    static std::string message;
    return message;
}

void KeepSynthMessage(int, const char *message, void *) {
    LastSynthMessage() = message ? message : "";
}

void SilenceSynthLog() {
    static const bool silenced = [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, KeepSynthMessage, nullptr);
        return true;
    }();
    (void)silenced;
}

std::string WithSynthMessage(std::string text) {
    if (!LastSynthMessage().empty())
        text += ": " + LastSynthMessage();
    return text;
}

bool ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = std::string("cannot open the MIDI file: ") + std::strerror(errno);
        return false;
    }
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > static_cast<std::size_t>(kMaxFileBytes)) {
            error = "MIDI file is too large";
            return false;
        }
    }
    if (std::ferror(file.get())) {
        error = std::string("cannot read the MIDI file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

struct SynthDeleter {
    void operator()(fluid_settings_t *s) const { delete_fluid_settings(s); }
    void operator()(fluid_synth_t *s) const { delete_fluid_synth(s); }
    void operator()(fluid_player_t *p) const { delete_fluid_player(p); }
};
template <typename T> using SynthPtr = std::unique_ptr<T, SynthDeleter>;

// The rendered performance, already in the wanted layout (mixed down to
// mono or interleaved), with its peak.
struct Take {
    int channels = 2;
    std::vector<float> samples;
    float peak = 0.0f;

    std::size_t Frames() const { return samples.size() / channels; }

    // Appends one rendered stereo block; answers the block's peak.
    float Append(const std::vector<float> &left, const std::vector<float> &right) {
        float blockPeak = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (channels == 1) {
                samples.push_back(0.5f * (left[i] + right[i]));
                blockPeak = std::max(blockPeak, std::fabs(samples.back()));
            } else {
                samples.push_back(left[i]);
                samples.push_back(right[i]);
                blockPeak = std::max({blockPeak, std::fabs(left[i]), std::fabs(right[i])});
            }
        }
        peak = std::max(peak, blockPeak);
        return blockPeak;
    }

    // Keeps the first frames and brings them to a steady level: the peak at
    // -1 dBFS, never amplified by more than 20 dB.
    void Finish(std::size_t frames, std::vector<float> &out) {
        samples.resize(frames * channels);
        const float gain = peak > 0.0f ? std::min(kTargetPeak / peak, kMaxMakeUpGain) : 1.0f;
        for (float &x : samples)
            x = std::clamp(gain * x, -1.0f, 1.0f);
        out = std::move(samples);
    }
};

} // namespace

bool RenderMidiFile(const std::string &path, int sampleRate, int channels, std::vector<float> &interleaved,
                    std::string &error) {
    interleaved.clear();
    if (channels != 1 && channels != 2) {
        error = "MIDI rendering supports 1 or 2 channels, not " + std::to_string(channels);
        return false;
    }
    if (sampleRate < 8000 || sampleRate > 96000) {
        error = "MIDI rendering supports 8000 to 96000 Hz, not " + std::to_string(sampleRate);
        return false;
    }

    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    if (!CheckSmf(bytes, error))
        return false;
    const std::string soundFont = FindSoundFont(error);
    if (soundFont.empty())
        return false;

    SilenceSynthLog();
    LastSynthMessage().clear();
    SynthPtr<fluid_settings_t> settings(new_fluid_settings());
    if (!settings) {
        error = "cannot create the MIDI synthesizer settings";
        return false;
    }
    fluid_settings_setnum(settings.get(), "synth.sample-rate", sampleRate);
    fluid_settings_setnum(settings.get(), "synth.gain", kSynthGain);
    fluid_settings_setint(settings.get(), "synth.lock-memory", 0);
    fluid_settings_setint(settings.get(), "synth.threadsafe-api", 0);
    fluid_settings_setstr(settings.get(), "player.timing-source", "sample");

    SynthPtr<fluid_synth_t> synth(new_fluid_synth(settings.get()));
    if (!synth) {
        error = WithSynthMessage("cannot create the MIDI synthesizer");
        return false;
    }
    if (fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED) {
        error = WithSynthMessage("cannot load the MIDI SoundFont " + soundFont);
        return false;
    }
    SynthPtr<fluid_player_t> player(new_fluid_player(synth.get()));
    if (!player || fluid_player_add_mem(player.get(), bytes.data(), bytes.size()) != FLUID_OK ||
        fluid_player_play(player.get()) != FLUID_OK) {
        error = WithSynthMessage("cannot play the MIDI file");
        return false;
    }

    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    const auto renderBlock = [&] {
        return fluid_synth_write_float(synth.get(), kBlockFrames, left.data(), 0, 1, right.data(), 0, 1) ==
               FLUID_OK;
    };

    // The performance: until every event of every track has been sent.
    // (The player itself would wait for every voice to end, which a note
    // without its note-off never does.)
    Take take;
    take.channels = channels;
    const double maxPerformanceFrames = kMaxPerformanceSeconds * sampleRate;
    do {
        if (static_cast<double>(take.Frames()) > maxPerformanceFrames) {
            error = "MIDI performance is longer than " + std::to_string(static_cast<int>(kMaxPerformanceSeconds / 60)) +
                    " minutes";
            return false;
        }
        if (!renderBlock()) {
            error = WithSynthMessage("MIDI rendering failed");
            return false;
        }
        take.Append(left, right);
    } while (fluid_player_get_status(player.get()) == FLUID_PLAYER_PLAYING &&
             fluid_player_get_current_tick(player.get()) < fluid_player_get_total_ticks(player.get()));

    // The release tail: every note released (pedals up), rendered until the
    // sound has died away to 60 dB below the performance's peak.
    for (int channel = 0; channel < fluid_synth_count_midi_channels(synth.get()); ++channel) {
        fluid_synth_cc(synth.get(), channel, kSustainPedal, 0);
        fluid_synth_cc(synth.get(), channel, kSostenutoPedal, 0);
    }
    fluid_synth_all_notes_off(synth.get(), -1);
    const float silence = std::max(take.peak * kTailDecay, kSilenceFloor);
    std::size_t audibleFrames = take.Frames();
    const int silentBlocksToStop = static_cast<int>(std::ceil(kSilentTailSeconds * sampleRate / kBlockFrames));
    const int maxTailBlocks = static_cast<int>(kMaxTailSeconds * sampleRate / kBlockFrames);
    int silentBlocks = 0;
    for (int block = 0; block < maxTailBlocks && silentBlocks < silentBlocksToStop; ++block) {
        if (!renderBlock())
            break;
        if (take.Append(left, right) < silence) {
            ++silentBlocks;
        } else {
            silentBlocks = 0;
            audibleFrames = take.Frames();
        }
    }
    take.Finish(audibleFrames, interleaved);
    return true;
}

} // namespace midi
