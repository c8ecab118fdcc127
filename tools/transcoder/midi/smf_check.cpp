// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the chunks and events of a Standard MIDI File without interpreting
// them, so that a corrupt or truncated file is refused with a reason. It
// also refuses what libfluidsynth's player refuses to load, which it reports
// only by playing nothing: a header other than 6 bytes, more than 128
// tracks, escaped (F7) events, and the meta events it reads whose length
// differs from the standard one; and tracks longer in ticks than the player
// can count, which it would stop early or never end.
#include "smf_check.h"

#include "transcode_error.h"

#include <array>
#include <cstddef>

namespace midi {
namespace {

constexpr std::uint32_t kMaxTracks = 128;

// The player counts ticks in an int: the sum of a track's delta times, and
// its clock (the ticks since the last tempo change plus those of the last
// change). Past 2^31 the sum wraps, so the player takes the file for shorter
// than it is and stops it early, or its clock wraps and it never reaches the
// end that the tempo map gives. A track of at most 2^30 ticks leaves the clock
// room for the largest step it takes: one 8 ms timer period (64 frames at
// 8000 Hz) at the fastest tempo, 1 microsecond a quarter note of 32767 ticks,
// is under 2^28 ticks.
constexpr std::uint64_t kMaxTrackTicks = std::uint64_t{1} << 30;

// The meta events the player reads, with the only length it accepts.
struct MetaLength {
    std::uint8_t type;
    std::uint32_t length;
    const char *name;
};
constexpr std::array kMetaLengths{
    MetaLength{0x2F, 0, "end of track"},   MetaLength{0x51, 3, "tempo"},         MetaLength{0x54, 5, "SMPTE offset"},
    MetaLength{0x58, 4, "time signature"}, MetaLength{0x59, 2, "key signature"},
};

using Bytes = std::vector<std::uint8_t>;

std::uint32_t ReadBigEndian(const Bytes &bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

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

// Walks the events of one track chunk's data [pos, end); each step throws
// when the event it reads is malformed.
class TrackEventChecker {
public:
    TrackEventChecker(const Bytes &file, std::size_t from, std::size_t trackEnd, std::uint32_t trackNumber)
        : bytes(file), pos(from), end(trackEnd), track(trackNumber) {}

    void Check() {
        bool endOfTrack = false;
        while (pos < end && !endOfTrack) {
            const std::uint8_t status = ReadDeltaAndStatus();
            if (status == 0xF7)
                Fail("escaped (F7) events are not supported");
            if (IsMetaOrSysEx(status))
                endOfTrack = SkipMetaOrSysEx(status);
            else
                CheckChannelEvent(status);
        }
        // Anything after the end of track is ignored.
    }

    std::uint64_t Ticks() const { return ticks; }

private:
    static bool IsMetaOrSysEx(std::uint8_t status) { return status == 0xFF || status == 0xF0 || status == 0xF7; }

    [[noreturn]] void Fail(const char *why) const {
        throw transcoder::TranscodeError("corrupt MIDI file: track " + std::to_string(track) + ": " + why);
    }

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
    bool SkipMetaOrSysEx(std::uint8_t status) {
        runningStatus = 0;
        std::uint8_t metaType = 0;
        if (status == 0xFF) {
            if (pos >= end)
                Fail("truncated meta event");
            metaType = bytes[pos++];
        }
        std::uint32_t length = 0;
        if (!ReadVarLength(bytes, pos, end, length) || length > end - pos)
            Fail("truncated meta or system exclusive event");
        if (status == 0xFF)
            CheckMetaLength(metaType, length);
        pos += length;
        return status == 0xFF && metaType == 0x2F;
    }

    void CheckMetaLength(std::uint8_t type, std::uint32_t length) const {
        for (const MetaLength &meta : kMetaLengths)
            if (meta.type == type && meta.length != length)
                throw transcoder::TranscodeError("corrupt MIDI file: track " + std::to_string(track) + ": " +
                                                 meta.name + " event of length " + std::to_string(length) +
                                                 " (it must be " + std::to_string(meta.length) + ")");
    }

    void CheckChannelEvent(std::uint8_t status) {
        if (status >= 0xF0)
            Fail("system message that a MIDI file cannot hold");
        runningStatus = status;
        const int dataBytes = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
        for (int i = 0; i < dataBytes; ++i) {
            if (pos >= end)
                Fail("truncated channel event");
            if (bytes[pos++] & 0x80)
                Fail("channel event with a bad data byte");
        }
    }

    const Bytes &bytes;
    std::size_t pos;
    const std::size_t end;
    const std::uint32_t track; // counted from 1, for the reason
    std::uint8_t runningStatus = 0;
    std::uint64_t ticks = 0; // up to the end of track, its own delta time included
};

} // namespace

void CheckSmf(const Bytes &bytes) {
    constexpr std::size_t kChunkHeader = 8;
    if (bytes.size() < kChunkHeader + 6 || ReadBigEndian(bytes, 0, 4) != 0x4D546864 /* MThd */)
        throw transcoder::TranscodeError("not a MIDI file (no MThd header)");
    const std::uint32_t headerLength = ReadBigEndian(bytes, 4, 4);
    if (headerLength < 6 || headerLength > bytes.size() - kChunkHeader)
        throw transcoder::TranscodeError("corrupt MIDI file: bad header length");
    if (headerLength != 6)
        throw transcoder::TranscodeError("MIDI file with a header length of " + std::to_string(headerLength) +
                                         " bytes is not supported (only 6)");
    const std::uint32_t format = ReadBigEndian(bytes, 8, 2);
    const std::uint32_t trackCount = ReadBigEndian(bytes, 10, 2);
    const std::uint32_t division = ReadBigEndian(bytes, 12, 2);
    if (format > 1)
        throw transcoder::TranscodeError("MIDI file format " + std::to_string(format) +
                                         " is not supported (only 0 and 1)");
    if (trackCount == 0 || (format == 0 && trackCount != 1))
        throw transcoder::TranscodeError("corrupt MIDI file: bad track count " + std::to_string(trackCount));
    if (trackCount > kMaxTracks)
        throw transcoder::TranscodeError("MIDI file with " + std::to_string(trackCount) +
                                         " tracks is not supported (at most " + std::to_string(kMaxTracks) + ")");
    if (division & 0x8000)
        throw transcoder::TranscodeError("MIDI file with SMPTE time division is not supported");
    if (division == 0)
        throw transcoder::TranscodeError("corrupt MIDI file: zero ticks per quarter note");

    std::size_t pos = kChunkHeader + headerLength;
    std::uint32_t tracksSeen = 0;
    while (tracksSeen < trackCount) {
        if (bytes.size() - pos < kChunkHeader)
            throw transcoder::TranscodeError("truncated MIDI file: " + std::to_string(tracksSeen) + " of " +
                                             std::to_string(trackCount) + " tracks present");
        if (!IsChunkId(bytes, pos))
            throw transcoder::TranscodeError("corrupt MIDI file: bad chunk header");
        const bool isTrack = ReadBigEndian(bytes, pos, 4) == 0x4D54726B; /* MTrk */
        const std::uint32_t length = ReadBigEndian(bytes, pos + 4, 4);
        pos += kChunkHeader;
        if (length > bytes.size() - pos)
            throw transcoder::TranscodeError("truncated MIDI file: chunk runs past the end of the file");
        if (isTrack) {
            ++tracksSeen;
            TrackEventChecker checker(bytes, pos, pos + length, tracksSeen);
            checker.Check();
            if (checker.Ticks() > kMaxTrackTicks)
                throw transcoder::TranscodeError("MIDI file with a track of " + std::to_string(checker.Ticks()) +
                                                 " ticks is not supported (at most " + std::to_string(kMaxTrackTicks) +
                                                 ", as many as the synthesizer's player counts)");
        }
        pos += length;
    }
}

} // namespace midi
