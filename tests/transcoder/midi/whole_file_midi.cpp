// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-file forms of the streaming MIDI render and melody writer.
#include "midi.h"
#include "midi_fixtures.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace midi {

using transcoder::TranscodeError;

// Wraps the descriptor-based MIDI classes for callers that hold a path and whole sample buffers.
// Rendering goes from open through measuring to one full-size render, and the caller's vector is
// filled only at the end, so a failure leaves it empty. Melody writing pushes all the mono samples
// at once, then finishes and closes the output before reporting a failure.
void RenderMidiFile(const std::string &path, int sampleRate, int channels, std::vector<float> &interleaved) {
    interleaved.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw TranscodeError("cannot open the MIDI file: " + std::string(std::strerror(errno)));
    std::unique_ptr<MidiPerformance> opened;
    try {
        // Declared outside the try block so the performance outlives it; the descriptor is closed
        // on both paths, before measuring and rendering.
        opened = MidiPerformance::Open(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    const std::unique_ptr<MidiPerformance> performance = std::move(opened);
    performance->Measure(sampleRate, channels, nullptr);
    // Sized from the measured frame count, one float per channel: 1,000 stereo frames need 2,000
    // floats. Render counts frames, not floats.
    std::vector<float> samples(static_cast<std::size_t>(performance->Frames()) * static_cast<std::size_t>(channels));
    if (performance->Render(samples.data(), static_cast<long>(performance->Frames())) != performance->Frames())
        throw TranscodeError("MIDI rendering ended early");
    interleaved = std::move(samples);
}

void WriteMelodyMidi(const std::vector<float> &mono, int sampleRate, const std::string &outPath) {
    // Checked before the open, whose O_TRUNC would empty an existing file.
    if (sampleRate <= 0)
        throw TranscodeError("bad sample rate " + std::to_string(sampleRate) + " for melody detection");
    const int fd = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw TranscodeError("cannot create " + outPath + ": " + std::strerror(errno));
    std::string error;
    try {
        MelodyMidiWriter writer(sampleRate, fd);
        writer.Push(mono.data(), mono.size());
        writer.Finish();
    } catch (const TranscodeError &failure) {
        error = failure.what();
    }
    // Closing can itself report a failed write, but an earlier error takes precedence.
    if (::close(fd) != 0 && error.empty())
        error = "cannot write " + outPath + ": " + std::strerror(errno);
    if (error.empty())
        return;
    // Adds the path only if the message lacks it, so it isn't named twice.
    if (error.find(outPath) == std::string::npos)
        error = outPath + ": " + error;
    throw TranscodeError(error);
}

} // namespace midi
