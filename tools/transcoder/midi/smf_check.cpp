// Walks the chunks and events of a Standard MIDI File without interpreting
// them, so that a corrupt or truncated file is refused with a reason.
#include "smf_check.h"

#include <cstddef>

namespace midi {
namespace {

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

// Walks the events of one track chunk's data [pos, end); each step returns
// false with the reason set when the event it reads is malformed.
class TrackEventChecker {
public:
    TrackEventChecker(const Bytes &bytes, std::size_t pos, std::size_t end) : bytes(bytes), pos(pos), end(end) {}

    bool Check(std::string &reason) {
        bool endOfTrack = false;
        while (pos < end && !endOfTrack) {
            std::uint8_t status = 0;
            if (!ReadDeltaAndStatus(status, reason))
                return false;
            if (IsMetaOrSysEx(status)) {
                if (!SkipMetaOrSysEx(status, endOfTrack, reason))
                    return false;
            } else if (!CheckChannelEvent(status, reason)) {
                return false;
            }
        }
        return true; // anything after the end of track is ignored
    }

private:
    static bool IsMetaOrSysEx(std::uint8_t status) { return status == 0xFF || status == 0xF0 || status == 0xF7; }

    bool Fail(std::string &reason, const char *why) {
        reason = why;
        return false;
    }

    // The delta time, then the event's status byte, or the running status
    // when the event starts with a data byte.
    bool ReadDeltaAndStatus(std::uint8_t &status, std::string &reason) {
        std::uint32_t delta = 0;
        if (!ReadVarLength(bytes, pos, end, delta))
            return Fail(reason, "bad or truncated delta time");
        if (pos >= end)
            return Fail(reason, "truncated event");
        status = bytes[pos];
        if (status & 0x80) {
            ++pos;
            return true;
        }
        if (runningStatus == 0)
            return Fail(reason, "data byte without a status byte");
        status = runningStatus;
        return true;
    }

    bool SkipMetaOrSysEx(std::uint8_t status, bool &endOfTrack, std::string &reason) {
        runningStatus = 0;
        std::uint8_t metaType = 0;
        if (status == 0xFF) {
            if (pos >= end)
                return Fail(reason, "truncated meta event");
            metaType = bytes[pos++];
        }
        std::uint32_t length = 0;
        if (!ReadVarLength(bytes, pos, end, length) || length > end - pos)
            return Fail(reason, "truncated meta or system exclusive event");
        pos += length;
        endOfTrack = status == 0xFF && metaType == 0x2F;
        return true;
    }

    bool CheckChannelEvent(std::uint8_t status, std::string &reason) {
        if (status >= 0xF0)
            return Fail(reason, "system message that a MIDI file cannot hold");
        runningStatus = status;
        const int dataBytes = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
        for (int i = 0; i < dataBytes; ++i) {
            if (pos >= end)
                return Fail(reason, "truncated channel event");
            if (bytes[pos++] & 0x80)
                return Fail(reason, "channel event with a bad data byte");
        }
        return true;
    }

    const Bytes &bytes;
    std::size_t pos;
    const std::size_t end;
    std::uint8_t runningStatus = 0;
};

bool CheckTrackEvents(const Bytes &bytes, std::size_t pos, std::size_t end, std::string &reason) {
    return TrackEventChecker(bytes, pos, end).Check(reason);
}

} // namespace

bool CheckSmf(const Bytes &bytes, std::string &error) {
    constexpr std::size_t kChunkHeader = 8;
    if (bytes.size() < kChunkHeader + 6 || ReadBigEndian(bytes, 0, 4) != 0x4D546864 /* MThd */) {
        error = "not a MIDI file (no MThd header)";
        return false;
    }
    const std::uint32_t headerLength = ReadBigEndian(bytes, 4, 4);
    if (headerLength < 6 || headerLength > bytes.size() - kChunkHeader) {
        error = "corrupt MIDI file: bad header length";
        return false;
    }
    const std::uint32_t format = ReadBigEndian(bytes, 8, 2);
    const std::uint32_t trackCount = ReadBigEndian(bytes, 10, 2);
    const std::uint32_t division = ReadBigEndian(bytes, 12, 2);
    if (format > 1) {
        error = "MIDI file format " + std::to_string(format) + " is not supported (only 0 and 1)";
        return false;
    }
    if (trackCount == 0 || (format == 0 && trackCount != 1)) {
        error = "corrupt MIDI file: bad track count " + std::to_string(trackCount);
        return false;
    }
    if (division & 0x8000) {
        error = "MIDI file with SMPTE time division is not supported";
        return false;
    }
    if (division == 0) {
        error = "corrupt MIDI file: zero ticks per quarter note";
        return false;
    }

    std::size_t pos = kChunkHeader + headerLength;
    std::uint32_t tracksSeen = 0;
    while (tracksSeen < trackCount) {
        if (bytes.size() - pos < kChunkHeader) {
            error = "truncated MIDI file: " + std::to_string(tracksSeen) + " of " + std::to_string(trackCount) +
                    " tracks present";
            return false;
        }
        if (!IsChunkId(bytes, pos)) {
            error = "corrupt MIDI file: bad chunk header";
            return false;
        }
        const bool isTrack = ReadBigEndian(bytes, pos, 4) == 0x4D54726B; /* MTrk */
        const std::uint32_t length = ReadBigEndian(bytes, pos + 4, 4);
        pos += kChunkHeader;
        if (length > bytes.size() - pos) {
            error = "truncated MIDI file: chunk runs past the end of the file";
            return false;
        }
        if (isTrack) {
            ++tracksSeen;
            std::string reason;
            if (!CheckTrackEvents(bytes, pos, pos + length, reason)) {
                error = "corrupt MIDI file: track " + std::to_string(tracksSeen) + ": " + reason;
                return false;
            }
        }
        pos += length;
    }
    return true;
}

} // namespace midi
