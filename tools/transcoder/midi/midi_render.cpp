// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a Standard MIDI File offline with libfluidsynth: the synthesizer is
// driven by its own sample clock (no audio driver), the player's events are
// rendered block by block, then the release tail until it falls silent.
// One pass finds the level while its sound is parked in an unnamed file;
// the sound is then handed out from there at that level. Where no such file
// can be written, a second pass with a fresh synthesizer, which renders the
// very same samples, hands it out instead. Memory holds one block either way.
#include "midi.h"
#include "midi_libraries.h"
#include "sample_spill.h"
#include "smf_check.h"
#include "smf_length.h"
#include "soundfont_path.h"

#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace midi {
namespace {

constexpr long kMaxFileBytes = 16L * 1024 * 1024;
constexpr double kMaxTailSeconds = 10.0;
constexpr double kSilentTailSeconds = 0.1;
constexpr float kTailDecay = 1.0e-3f; // -60 dB
constexpr float kSilenceFloor = 1.0e-6f;
constexpr float kTargetPeak = 0.891f;   // -1 dBFS
constexpr float kMaxMakeUpGain = 10.0f; // +20 dB
constexpr int kBlockFrames = 512;
constexpr int kSustainPedal = 64;
constexpr int kSostenutoPedal = 66;
constexpr double kSynthGain = 0.5;

// fluidsynth logs to stderr by default, which would mix into the progress
// text; keep only the last message, to explain a failed call, and the last
// error, to explain a file the player refused while it played.
std::string &LastSynthMessage() {
    static std::string message;
    return message;
}

std::string &LastSynthError() {
    static std::string message;
    return message;
}

void KeepSynthMessage(int level, const char *message, void *) {
    LastSynthMessage() = message ? message : "";
    if (level <= FLUID_ERR)
        LastSynthError() = LastSynthMessage();
}

void SilenceSynthLog() {
    static const bool silenced = [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            FluidSynth().fluid_set_log_function(level, KeepSynthMessage, nullptr);
        return true;
    }();
    (void)silenced;
}

std::string WithSynthMessage(std::string text) {
    if (!LastSynthMessage().empty())
        text += ": " + LastSynthMessage();
    return text;
}

using transcoder::TranscodeError;

std::vector<std::uint8_t> ReadWholeFile(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = platform::ReadRetrying(fd, chunk, sizeof chunk);
        if (got < 0)
            throw TranscodeError(std::string("cannot read the MIDI file: ") + std::strerror(errno));
        if (got == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > static_cast<std::size_t>(kMaxFileBytes))
            throw TranscodeError("MIDI file is too large");
    }
}

struct SynthDeleter {
    void operator()(fluid_settings_t *s) const { FluidSynth().delete_fluid_settings(s); }
    void operator()(fluid_synth_t *s) const { FluidSynth().delete_fluid_synth(s); }
    void operator()(fluid_player_t *p) const { FluidSynth().delete_fluid_player(p); }
};
template <typename T>
using SynthPtr = std::unique_ptr<T, SynthDeleter>;

std::string LimitText() { return std::to_string(static_cast<int>(kMaxPerformanceSeconds / 60)) + " minutes"; }

} // namespace

// One take of the performance: a synthesizer and player rendering it a block
// at a time, first the player's events, then the release tail until it has
// died away to 60 dB below the peak so far.
struct MidiPerformance::Take {
    const FluidSynthLibrary &fluid = FluidSynth();
    int rate = 0;
    int channels = 0;
    std::vector<std::uint8_t> bytes;
    std::string soundFont;
    double seconds = 0.0;

    SynthPtr<fluid_settings_t> settings;
    SynthPtr<fluid_synth_t> synth;
    SynthPtr<fluid_player_t> player;
    std::vector<float> left = std::vector<float>(kBlockFrames);
    std::vector<float> right = std::vector<float>(kBlockFrames);
    // The current block in the asked layout (mixed down to mono or
    // interleaved), before the level is applied.
    std::vector<float> laidOut = std::vector<float>(static_cast<std::size_t>(kBlockFrames) * 2);

    // The pass's progress.
    bool inTail = false;
    bool ended = false;
    std::int64_t rendered = 0; // frames
    float peak = 0.0f;
    float silence = 0.0f;
    int silentBlocks = 0;
    int tailBlocks = 0;
    std::int64_t audibleFrames = 0;
    int totalTicks = -1; // the file's length in ticks, once the player has loaded it

    // Found by the first pass.
    bool measured = false;
    std::int64_t finalFrames = 0;
    float gain = 1.0f;
    // The first pass's sound, when it could be kept; else a second pass
    // renders it again.
    std::unique_ptr<SampleSpill> spill;
    // The current block of the final sound, interleaved.
    std::vector<float> block = std::vector<float>(static_cast<std::size_t>(kBlockFrames) * 2);
    long blockFrames = 0;
    long blockAt = 0;
    std::int64_t handedOut = 0;

    void StartPass() {
        player.reset();
        synth.reset();
        settings.reset();
        LastSynthMessage().clear();
        LastSynthError().clear();
        settings.reset(fluid.new_fluid_settings());
        if (!settings)
            throw TranscodeError("cannot create the MIDI synthesizer settings");
        fluid.fluid_settings_setnum(settings.get(), "synth.sample-rate", rate);
        fluid.fluid_settings_setnum(settings.get(), "synth.gain", kSynthGain);
        fluid.fluid_settings_setint(settings.get(), "synth.lock-memory", 0);
        fluid.fluid_settings_setint(settings.get(), "synth.threadsafe-api", 0);
        fluid.fluid_settings_setstr(settings.get(), "player.timing-source", "sample");

        synth.reset(fluid.new_fluid_synth(settings.get()));
        if (!synth)
            throw TranscodeError(WithSynthMessage("cannot create the MIDI synthesizer"));
        if (fluid.fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
            throw TranscodeError(WithSynthMessage("cannot load the MIDI SoundFont " + soundFont));
        player.reset(fluid.new_fluid_player(synth.get()));
        if (!player || fluid.fluid_player_add_mem(player.get(), bytes.data(), bytes.size()) != FLUID_OK ||
            fluid.fluid_player_play(player.get()) != FLUID_OK)
            throw TranscodeError(WithSynthMessage("cannot play the MIDI file"));
        inTail = ended = false;
        rendered = 0;
        peak = silence = 0.0f;
        silentBlocks = tailBlocks = 0;
        audibleFrames = 0;
        totalTicks = -1;
    }

    void StopSynth() {
        player.reset();
        synth.reset();
        settings.reset();
    }

    // Renders the next block into laidOut; answers its peak, or -1 at the
    // end of the sound. Throws on a failure.
    float NextBlock() {
        if (ended)
            return -1.0f;
        if (!inTail) {
            // The performance: until every event of every track has been
            // sent (the player itself would wait for every voice to end,
            // which a note without its note-off never does), or until the
            // overrun allowance after the tempo map's end.
            if (rendered > 0 && (fluid.fluid_player_get_status(player.get()) != FLUID_PLAYER_PLAYING ||
                                 fluid.fluid_player_get_current_tick(player.get()) >= TotalTicks() ||
                                 static_cast<double>(rendered) >= (seconds + kPerformanceOverrunSeconds) * rate)) {
                StartTail();
            } else {
                if (!Render())
                    throw TranscodeError(WithSynthMessage("MIDI rendering failed"));
                audibleFrames = rendered;
                return BlockPeak();
            }
        }
        const int silentBlocksToStop = static_cast<int>(std::ceil(kSilentTailSeconds * rate / kBlockFrames));
        const int maxTailBlocks = static_cast<int>(kMaxTailSeconds * rate / kBlockFrames);
        if (tailBlocks >= maxTailBlocks || silentBlocks >= silentBlocksToStop || !Render()) {
            ended = true;
            return -1.0f;
        }
        ++tailBlocks;
        const float blockPeak = BlockPeak();
        if (blockPeak < silence) {
            ++silentBlocks;
        } else {
            silentBlocks = 0;
            audibleFrames = rendered;
        }
        return blockPeak;
    }

    // The player walks every event of every track to answer this, so it is
    // asked once, after the first block has loaded the file.
    int TotalTicks() {
        if (totalTicks < 0)
            totalTicks = fluid.fluid_player_get_total_ticks(player.get());
        return totalTicks;
    }

    // The release tail: every note released (pedals up).
    void StartTail() {
        inTail = true;
        for (int channel = 0; channel < fluid.fluid_synth_count_midi_channels(synth.get()); ++channel) {
            fluid.fluid_synth_cc(synth.get(), channel, kSustainPedal, 0);
            fluid.fluid_synth_cc(synth.get(), channel, kSostenutoPedal, 0);
        }
        fluid.fluid_synth_all_notes_off(synth.get(), -1);
        silence = std::max(peak * kTailDecay, kSilenceFloor);
    }

    // Renders a block and lays it out as asked.
    bool Render() {
        if (fluid.fluid_synth_write_float(synth.get(), kBlockFrames, left.data(), 0, 1, right.data(), 0, 1) != FLUID_OK)
            return false;
        rendered += kBlockFrames;
        float *out = laidOut.data();
        for (int i = 0; i < kBlockFrames; ++i) {
            if (channels == 1) {
                *out++ = 0.5f * (left[i] + right[i]);
            } else {
                *out++ = left[i];
                *out++ = right[i];
            }
        }
        return true;
    }

    std::size_t BlockSamples() const {
        return static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels);
    }

    // The block's peak over the synthesizer's two channels, taken into the
    // pass's peak: the level and the tail's end follow the stereo sound in
    // either layout, so a mono take is as loud as the mix of a stereo one.
    float BlockPeak() {
        float blockPeak = 0.0f;
        for (int i = 0; i < kBlockFrames; ++i)
            blockPeak = std::max({blockPeak, std::fabs(left[i]), std::fabs(right[i])});
        peak = std::max(peak, blockPeak);
        return blockPeak;
    }

    // The first pass, its sound kept in the spill while the spill works.
    void MeasurePass(const std::function<void(std::int64_t)> &progress) {
        StartPass();
        spill = SampleSpill::Create();
        while (NextBlock() >= 0.0f) {
            if (spill && !spill->Append(laidOut.data(), BlockSamples()))
                spill.reset();
            if (progress)
                progress(rendered);
        }
        if (peak <= kSilenceFloor) {
            // A file the player refused while loading it plays as silence;
            // its reason is the player's error.
            if (!LastSynthError().empty())
                throw TranscodeError("the synthesizer cannot play the MIDI file: " + LastSynthError());
            throw TranscodeError("the MIDI file holds no sound");
        }
        FixLevel();
        if (spill && !spill->Rewind())
            spill.reset();
        if (spill)
            StopSynth();
        else
            StartPass();
    }

    // The final level: the peak at -1 dBFS, never amplified by more than 20 dB.
    void FixLevel() {
        gain = std::min(kTargetPeak / peak, kMaxMakeUpGain);
        finalFrames = audibleFrames;
        measured = true;
        handedOut = 0;
        blockFrames = blockAt = 0;
    }

    // Fills block with the next block at the final level; false at the end.
    bool NextFinalBlock() {
        const std::int64_t remaining = finalFrames - handedOut;
        if (remaining <= 0)
            return false;
        blockFrames = static_cast<long>(std::min<std::int64_t>(kBlockFrames, remaining));
        const std::size_t samples = static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(channels);
        if (spill) {
            if (!spill->Read(laidOut.data(), samples))
                throw TranscodeError("cannot read back the rendered MIDI performance");
        } else if (NextBlock() < 0.0f) {
            throw TranscodeError("MIDI rendering ended early");
        }
        for (std::size_t i = 0; i < samples; ++i)
            block[i] = std::clamp(gain * laidOut[i], -1.0f, 1.0f);
        blockAt = 0;
        handedOut += blockFrames;
        return true;
    }
};

MidiPerformance::MidiPerformance() : take(std::make_unique<Take>()) {}
MidiPerformance::~MidiPerformance() = default;

std::unique_ptr<MidiPerformance> MidiPerformance::Open(int fd) {
    std::unique_ptr<MidiPerformance> performance(new MidiPerformance());
    Take &take = *performance->take;
    take.bytes = ReadWholeFile(fd);
    CheckSmf(take.bytes);
    take.seconds = SmfSeconds(take.bytes);
    if (take.seconds > kMaxPerformanceSeconds) {
        char length[64];
        std::snprintf(length, sizeof length, "%.0f", std::ceil(take.seconds / 60.0));
        throw TranscodeError("MIDI performance is longer than " + LimitText() + " (its tempo map makes it " + length +
                             " minutes long)");
    }
    take.soundFont = FindSoundFont();
    SilenceSynthLog();
    return performance;
}

int MidiPerformance::SampleRate() const { return take->rate; }
int MidiPerformance::Channels() const { return take->channels; }
double MidiPerformance::Seconds() const { return take->seconds; }
std::int64_t MidiPerformance::Frames() const { return take->finalFrames; }

void MidiPerformance::Measure(int sampleRate, int channels, const std::function<void(std::int64_t)> &progress) {
    if (channels != 1 && channels != 2)
        throw TranscodeError("MIDI rendering supports 1 or 2 channels, not " + std::to_string(channels));
    if (sampleRate < 8000 || sampleRate > 96000)
        throw TranscodeError("MIDI rendering supports 8000 to 96000 Hz, not " + std::to_string(sampleRate));
    OnCallingThreadOnly(take->fluid);
    take->rate = sampleRate;
    take->channels = channels;
    take->measured = false;
    take->StopSynth();
    take->MeasurePass(progress);
}

long MidiPerformance::Render(float *out, long maxFrames) {
    if (!take->measured)
        throw TranscodeError("internal error: the MIDI performance was not measured");
    // Without a spill the second pass renders on the thread that asks.
    OnCallingThreadOnly(take->fluid);
    long done = 0;
    while (done < maxFrames) {
        if (take->blockAt == take->blockFrames && !take->NextFinalBlock())
            break;
        const long count = std::min(maxFrames - done, take->blockFrames - take->blockAt);
        std::copy_n(take->block.data() + take->blockAt * take->channels, count * take->channels,
                    out + done * take->channels);
        take->blockAt += count;
        done += count;
    }
    return done;
}

} // namespace midi
