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
          detector(sampleRate, [this](const DetectedNote &note) {
              if (error.empty())
                  writer.Add(note, error);
          }) {}
    MelodySmfWriter writer;
    MelodyDetector detector;
    std::string error; // the first write failure
};

MelodyMidiWriter::MelodyMidiWriter(int sampleRate, int fd) : parts(std::make_unique<Parts>(sampleRate, fd)) {
    if (sampleRate <= 0)
        parts->error = "bad sample rate " + std::to_string(sampleRate) + " for melody detection";
    else
        parts->writer.Begin(parts->error);
}

MelodyMidiWriter::~MelodyMidiWriter() = default;

bool MelodyMidiWriter::Push(const float *mono, std::size_t count, std::string &error) {
    if (parts->error.empty())
        parts->detector.Push(mono, count);
    error = parts->error;
    return error.empty();
}

bool MelodyMidiWriter::Finish(std::string &error) {
    if (parts->error.empty())
        parts->detector.Finish();
    if (parts->error.empty())
        parts->writer.Close(parts->error);
    error = parts->error;
    return error.empty();
}

std::int64_t MelodyMidiWriter::BytesWritten() const { return parts->writer.Size(); }

bool WriteMelodyMidi(const std::vector<float> &mono, int sampleRate, const std::string &outPath,
                     std::string &error) {
    if (sampleRate <= 0) {
        error = "bad sample rate " + std::to_string(sampleRate) + " for melody detection";
        return false;
    }
    const int fd = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + outPath + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    {
        MelodyMidiWriter writer(sampleRate, fd);
        ok = writer.Push(mono.data(), mono.size(), error) && writer.Finish(error);
    }
    if (::close(fd) != 0 && ok) {
        error = "cannot write " + outPath + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok && error.find(outPath) == std::string::npos)
        error = outPath + ": " + error;
    return ok;
}

} // namespace midi
