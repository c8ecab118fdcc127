// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI File output for a detected melody, written as it is found.
#include "smf_writer.h"

#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace midi {
namespace {

constexpr int kTicksPerQuarter = 480;
constexpr std::uint32_t kMicrosecondsPerQuarter = 500000; // 120 beats per minute
constexpr double kTicksPerSecond = kTicksPerQuarter * 1.0e6 / kMicrosecondsPerQuarter;
constexpr std::int64_t kHeaderBytes = 22;   // MThd chunk and the MTrk chunk's header
constexpr std::int64_t kTrackLengthAt = 18; // the MTrk chunk's length field
constexpr std::size_t kFlushBytes = 4096;

void PutBigEndian(std::vector<std::uint8_t> &out, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutVarLength(std::vector<std::uint8_t> &out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(groups[--count] | 0x80);
    out.push_back(groups[0]);
}

std::uint32_t ToTicks(double seconds) {
    constexpr double kMaxTicks = 0x0FFFFFFF; // the largest delta a variable-length quantity holds
    return static_cast<std::uint32_t>(std::clamp(std::round(seconds * kTicksPerSecond), 0.0, kMaxTicks));
}

[[noreturn]] void ThrowWriteFailure() {
    throw transcoder::TranscodeError(std::string("cannot write the MIDI file: ") + std::strerror(errno));
}

bool WriteAt(int fd, const std::uint8_t *data, std::size_t count, std::int64_t at) {
    return platform::WriteFully(fd, data, count, static_cast<off_t>(at));
}

// Reads the track's events back from the file, a buffer at a time.
class TrackReader {
public:
    TrackReader(int file, std::int64_t from, std::int64_t to) : fd(file), position(from), end(to) {}

    // The next byte; false at the end of the track or on a read failure.
    bool Next(std::uint8_t &byte) {
        if (at == buffer.size()) {
            const std::int64_t left = end - position;
            if (left <= 0)
                return false;
            buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(left, 65536)));
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(position));
            if (n <= 0)
                return false;
            buffer.resize(static_cast<std::size_t>(n));
            position += n;
            at = 0;
        }
        byte = buffer[at++];
        return true;
    }

    bool VarLength(std::uint32_t &value) {
        value = 0;
        std::uint8_t byte = 0;
        for (int i = 0; i < 4; ++i) {
            if (!Next(byte))
                return false;
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }

    // File offset of the next unread byte.
    std::int64_t Offset() const { return position - static_cast<std::int64_t>(buffer.size() - at); }

private:
    int fd;
    std::int64_t position;
    std::int64_t end;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0;
};

// The bytes of one event after its delta time: status, then its data; a
// meta event's type, length and data. False when the track ends inside a
// meta event's type or length.
bool ReadEvent(TrackReader &reader, std::uint8_t status, std::vector<std::uint8_t> &data) {
    data.assign(1, status);
    std::uint8_t byte = 0;
    if (status != 0xFF) {
        const int dataBytes = (status & 0xF0) == 0xC0 ? 1 : 2;
        for (int i = 0; i < dataBytes && reader.Next(byte); ++i)
            data.push_back(byte);
        return true;
    }
    std::uint8_t type = 0, length = 0;
    if (!reader.Next(type) || !reader.Next(length))
        return false;
    data.push_back(type);
    data.push_back(length);
    for (int i = 0; i < length && reader.Next(byte); ++i)
        data.push_back(byte);
    return true;
}

} // namespace

MelodySmfWriter::MelodySmfWriter(int output, int residueDb) : fd(output), residueBelowLoudest(residueDb) {}

void MelodySmfWriter::Begin() {
    PutBigEndian(pending, 0x4D546864, 4); // "MThd"
    PutBigEndian(pending, 6, 4);
    PutBigEndian(pending, 0, 2); // format 0
    PutBigEndian(pending, 1, 2); // one track
    PutBigEndian(pending, kTicksPerQuarter, 2);
    PutBigEndian(pending, 0x4D54726B, 4); // "MTrk"
    PutBigEndian(pending, 0, 4);          // the track's length, put right by Close
    size = kHeaderBytes;
    Event(0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(kMicrosecondsPerQuarter >> 16),
              static_cast<std::uint8_t>(kMicrosecondsPerQuarter >> 8),
              static_cast<std::uint8_t>(kMicrosecondsPerQuarter)});
    Event(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}); // 4/4
    Event(0, {0xC0, 0});                       // acoustic grand piano
}

void MelodySmfWriter::Add(const DetectedNote &note) {
    const int velocity = std::clamp(note.velocity, 1, 127);
    loudest = std::max(loudest, note.velocity);
    if (note.velocity < loudest - residueBelowLoudest)
        return; // residue whatever comes later
    quietestWritten = std::min(quietestWritten, note.velocity);
    const std::uint32_t on = std::max(now, ToTicks(note.onset));
    const std::uint32_t off = std::max(on + 1, ToTicks(note.release));
    const auto key = static_cast<std::uint8_t>(std::clamp(note.key, 0, 127));
    Event(on - now, {0x90, key, static_cast<std::uint8_t>(velocity)});
    Event(off - on, {0x80, key, 0});
    now = off;
}

void MelodySmfWriter::Event(std::uint32_t delta, std::initializer_list<std::uint8_t> data) {
    const std::size_t before = pending.size();
    PutVarLength(pending, delta);
    pending.insert(pending.end(), data);
    size += static_cast<std::int64_t>(pending.size() - before);
    if (pending.size() >= kFlushBytes)
        Flush();
}

void MelodySmfWriter::Flush() {
    if (!WriteAt(fd, pending.data(), pending.size(), size - static_cast<std::int64_t>(pending.size())))
        ThrowWriteFailure();
    pending.clear();
}

// Rewrites the track without the notes that the loudest note makes residue.
// Every note is a note-on and its note-off, each three bytes after its
// delta; a left-out note frees at least eight bytes, more than a longer
// delta of the next note can take, so the track is rewritten in place.
void MelodySmfWriter::DropResidue() {
    Flush();
    TrackReader reader(fd, kHeaderBytes, size);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> data;
    std::int64_t writeAt = kHeaderBytes;
    std::uint32_t readTicks = 0; // absolute time in the old track
    std::uint32_t keptTicks = 0; // absolute time of the last event kept
    bool dropping = false;       // inside a left-out note
    std::uint32_t delta = 0;
    std::uint8_t status = 0;
    while (reader.VarLength(delta) && reader.Next(status) && ReadEvent(reader, status, data)) {
        readTicks += delta;
        if (status == 0x90)
            dropping = data.size() == 3 && data[2] < loudest - residueBelowLoudest;
        const bool keep = !dropping;
        if (status == 0x80)
            dropping = false;
        if (!keep)
            continue;
        PutVarLength(out, readTicks - keptTicks);
        out.insert(out.end(), data.begin(), data.end());
        keptTicks = readTicks;
        if (writeAt + static_cast<std::int64_t>(out.size()) > reader.Offset())
            throw transcoder::TranscodeError("internal error: the MIDI track grew while notes were taken out");
        if (out.size() >= 65536) {
            if (!WriteAt(fd, out.data(), out.size(), writeAt))
                ThrowWriteFailure();
            writeAt += static_cast<std::int64_t>(out.size());
            out.clear();
        }
    }
    if (reader.Offset() != size)
        throw transcoder::TranscodeError("cannot read the MIDI file back: " + std::string(std::strerror(errno)));
    if (!WriteAt(fd, out.data(), out.size(), writeAt) || ::ftruncate(fd, writeAt + static_cast<off_t>(out.size())) != 0)
        ThrowWriteFailure();
    size = writeAt + static_cast<std::int64_t>(out.size());
    now = keptTicks;
}

void MelodySmfWriter::Close() {
    if (quietestWritten < loudest - residueBelowLoudest)
        DropResidue();
    Event(0, {0xFF, 0x2F, 0x00});
    Flush();
    std::vector<std::uint8_t> length;
    PutBigEndian(length, static_cast<std::uint32_t>(size - kHeaderBytes), 4);
    if (!WriteAt(fd, length.data(), length.size(), kTrackLengthAt))
        ThrowWriteFailure();
}

} // namespace midi
