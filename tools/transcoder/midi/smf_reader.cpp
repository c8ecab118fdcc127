// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the chunks and events of a Standard MIDI File without interpreting
// them, so that a corrupt or truncated file is refused with a reason. What
// the synthesizer's player refuses of a well-formed file is the checker's
// to refuse (smf_check.cpp), with the one exception of escaped (F7) events:
// their bytes are raw MIDI that this walk does not read, so it stops there.
#include "smf_reader.h"

#include "transcode_error.h"

#include <string>

namespace midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool IsChunkId(const Bytes &bytes, std::size_t at) {
    for (std::size_t i = at; i < at + 4; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E)
            return false;
    return true;
}

// Reads a variable-length quantity (at most four bytes) ending before end.
bool ReadVarLength(const Bytes &bytes, std::size_t &pos, std::size_t end, std::uint32_t &value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end)
            return false;
        const std::uint8_t byte = bytes[pos++];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

// Walks the events of one track chunk's data [pos, end), handing each to
// the visitor; each step throws when the event it reads is malformed.
class TrackWalker {
public:
    TrackWalker(const Bytes &file, std::size_t from, std::size_t trackEnd, std::uint32_t trackNumber)
        : bytes(file), pos(from), end(trackEnd), track(trackNumber) {}

    void Walk(SmfVisitor &visitor) {
        bool endOfTrack = false;
        while (pos < end && !endOfTrack) {
            SmfEvent event{};
            event.status = ReadDeltaAndStatus();
            event.tick = ticks;
            if (event.status == 0xF7)
                Fail("escaped (F7) events are not supported");
            if (IsMetaOrSysEx(event.status))
                endOfTrack = ReadMetaOrSysEx(event);
            else
                ReadChannelEvent(event);
            visitor.OnEvent(track, event);
        }
        // Anything after the end of track is ignored.
    }

    std::uint64_t Ticks() const { return ticks; }

private:
    static bool IsMetaOrSysEx(std::uint8_t status) { return status == 0xFF || status == 0xF0 || status == 0xF7; }

    [[noreturn]] void Fail(const char *why) const { throw SmfTrackError(track, why); }

    // The delta time, then the event's status byte, or the running status
    // when the event starts with a data byte.
    std::uint8_t ReadDeltaAndStatus() {
        std::uint32_t delta = 0;
        if (!ReadVarLength(bytes, pos, end, delta))
            Fail("bad or truncated delta time");
        ticks += delta;
        if (pos >= end)
            Fail("truncated event");
        const std::uint8_t status = bytes[pos];
        if (status & 0x80) {
            ++pos;
            return status;
        }
        if (runningStatus == 0)
            Fail("data byte without a status byte");
        return runningStatus;
    }

    // True at the end of the track.
    bool ReadMetaOrSysEx(SmfEvent &event) {
        runningStatus = 0;
        const bool meta = event.status == 0xFF;
        if (meta) {
            if (pos >= end)
                Fail("truncated meta event");
            event.metaType = bytes[pos++];
        }
        std::uint32_t length = 0;
        if (!ReadVarLength(bytes, pos, end, length) || length > end - pos)
            Fail("truncated meta or system exclusive event");
        event.data = std::span(bytes).subspan(pos, length);
        pos += length;
        return meta && event.metaType == 0x2F;
    }

    void ReadChannelEvent(SmfEvent &event) {
        const std::uint8_t status = event.status;
        if (status >= 0xF0)
            Fail("system message that a MIDI file cannot hold");
        runningStatus = status;
        const std::size_t dataBytes = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
        const std::size_t from = pos;
        for (std::size_t i = 0; i < dataBytes; ++i) {
            if (pos >= end)
                Fail("truncated channel event");
            if (bytes[pos++] & 0x80)
                Fail("channel event with a bad data byte");
        }
        event.data = std::span(bytes).subspan(from, dataBytes);
    }

    const Bytes &bytes;
    std::size_t pos;
    const std::size_t end;
    const std::uint32_t track; // counted from 1, for the reason
    std::uint8_t runningStatus = 0;
    std::uint64_t ticks = 0; // up to the end of track, its own delta time included
};

} // namespace

transcoder::TranscodeError SmfTrackError(std::uint32_t track, const std::string &why) {
    return transcoder::TranscodeError("corrupt MIDI file: track " + std::to_string(track) + ": " + why);
}

std::uint32_t ReadBigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

void WalkSmf(const Bytes &bytes, SmfVisitor &visitor) {
    constexpr std::size_t kChunkHeader = 8;
    if (bytes.size() < kChunkHeader + 6 || ReadBigEndian(bytes, 0, 4) != 0x4D546864 /* MThd */)
        throw transcoder::TranscodeError("not a MIDI file (no MThd header)");
    const std::uint32_t headerLength = ReadBigEndian(bytes, 4, 4);
    if (headerLength < 6 || headerLength > bytes.size() - kChunkHeader)
        throw transcoder::TranscodeError("corrupt MIDI file: bad header length");
    const SmfHeader header{headerLength, ReadBigEndian(bytes, 8, 2), ReadBigEndian(bytes, 10, 2),
                           ReadBigEndian(bytes, 12, 2)};
    visitor.OnHeader(header);

    std::size_t pos = kChunkHeader + headerLength;
    std::uint32_t tracksSeen = 0;
    while (tracksSeen < header.trackCount) {
        if (bytes.size() - pos < kChunkHeader)
            throw transcoder::TranscodeError("truncated MIDI file: " + std::to_string(tracksSeen) + " of " +
                                             std::to_string(header.trackCount) + " tracks present");
        if (!IsChunkId(bytes, pos))
            throw transcoder::TranscodeError("corrupt MIDI file: bad chunk header");
        const bool isTrack = ReadBigEndian(bytes, pos, 4) == 0x4D54726B; /* MTrk */
        const std::uint32_t length = ReadBigEndian(bytes, pos + 4, 4);
        pos += kChunkHeader;
        if (length > bytes.size() - pos)
            throw transcoder::TranscodeError("truncated MIDI file: chunk runs past the end of the file");
        if (isTrack) {
            ++tracksSeen;
            TrackWalker walker(bytes, pos, pos + length, tracksSeen);
            walker.Walk(visitor);
            visitor.OnTrackEnd(tracksSeen, walker.Ticks());
        }
        pos += length;
    }
}

} // namespace midi
