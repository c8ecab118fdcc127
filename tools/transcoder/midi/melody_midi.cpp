// SPDX-License-Identifier: GPL-3.0-or-later
// A recording's melody written as a MIDI file.
#include "melody_detect.h"
#include "midi.h"
#include "smf_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace midi {

struct MelodyMidiWriter::Parts {
    Parts(int sampleRate, int fd)
        : writer(fd, MelodyDetector::ResidueBelowLoudest()),
          detector(sampleRate, [this](const DetectedNote &note) { Attempt([&] { writer.Add(note); }); }) {}

    // Runs a write step unless one failed before, keeping the first failure's
    // reason: the detector hands notes over from inside its own loop.
    template <typename Step>
    void Attempt(Step step) {
        if (!error.empty())
            return;
        try {
            step();
        } catch (const transcoder::TranscodeError &failure) {
            error = failure.what();
        }
    }

    MelodySmfWriter writer;
    MelodyDetector detector;
    std::string error; // the first write failure
};

MelodyMidiWriter::MelodyMidiWriter(int sampleRate, int fd) : parts(std::make_unique<Parts>(sampleRate, fd)) {
    if (sampleRate <= 0)
        parts->error = "bad sample rate " + std::to_string(sampleRate) + " for melody detection";
    else
        parts->Attempt([this] { parts->writer.Begin(); });
}

MelodyMidiWriter::~MelodyMidiWriter() = default;

void MelodyMidiWriter::Push(const float *mono, std::size_t count) {
    if (parts->error.empty())
        parts->detector.Push(mono, count);
    if (!parts->error.empty())
        throw transcoder::TranscodeError(parts->error);
}

void MelodyMidiWriter::Finish() {
    if (parts->error.empty())
        parts->detector.Finish();
    if (parts->error.empty())
        parts->Attempt([this] { parts->writer.Close(); });
    if (!parts->error.empty())
        throw transcoder::TranscodeError(parts->error);
}

std::int64_t MelodyMidiWriter::BytesWritten() const { return parts->writer.Size(); }

} // namespace midi
