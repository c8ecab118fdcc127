// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the tracks of a checked Standard MIDI File for their lengths in
// ticks and their tempo changes, then converts ticks to seconds along the
// merged tempo map.
#include "smf_length.h"

#include <algorithm>
#include <cstddef>

namespace midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDefaultTempo = 500000; // microseconds per quarter note: 120 beats per minute

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
};

std::uint32_t ReadBigEndian(const Bytes &bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

std::uint32_t ReadVarLength(const Bytes &bytes, std::size_t &pos, std::size_t end) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4 && pos < end; ++i) {
        const std::uint8_t byte = bytes[pos++];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    return value;
}

// A meta or system exclusive event after its status byte, at tick: adds a
// tempo change it makes. False where the track ends: at its end-of-track
// event, or where the event runs past the end.
bool WalkMetaOrSysEx(const Bytes &bytes, std::size_t &pos, std::size_t end, std::uint8_t status, std::uint64_t tick,
                     std::vector<TempoChange> &tempos) {
    std::uint8_t type = 0;
    if (status == 0xFF && pos < end)
        type = bytes[pos++];
    const std::uint32_t length = ReadVarLength(bytes, pos, end);
    if (length > end - pos)
        return false;
    // The player takes a tempo of three bytes, and not 0.
    if (status == 0xFF && type == 0x51 && length == 3) {
        const std::uint32_t tempo = ReadBigEndian(bytes, pos, 3);
        if (tempo > 0)
            tempos.push_back({tick, tempo});
    }
    pos += length;
    return !(status == 0xFF && type == 0x2F);
}

// One track's events in [pos, end): answers its length in ticks and adds its
// tempo changes.
std::uint64_t WalkTrack(const Bytes &bytes, std::size_t pos, std::size_t end, std::vector<TempoChange> &tempos) {
    std::uint64_t tick = 0;
    std::uint8_t runningStatus = 0;
    while (pos < end) {
        tick += ReadVarLength(bytes, pos, end);
        if (pos >= end)
            break;
        std::uint8_t status = bytes[pos];
        if (status & 0x80)
            ++pos;
        else
            status = runningStatus;
        if (status == 0xFF || status == 0xF0 || status == 0xF7) {
            runningStatus = 0;
            if (!WalkMetaOrSysEx(bytes, pos, end, status, tick, tempos))
                break;
            continue;
        }
        runningStatus = status;
        pos += ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
    }
    return tick;
}

} // namespace

double SmfSeconds(const Bytes &bytes) {
    if (bytes.size() < 14)
        return 0.0;
    const std::uint32_t division = ReadBigEndian(bytes, 12, 2);
    if (division == 0 || (division & 0x8000))
        return 0.0;
    std::vector<TempoChange> tempos;
    std::uint64_t lastTick = 0;
    const std::uint32_t trackCount = ReadBigEndian(bytes, 10, 2);
    std::uint32_t tracksSeen = 0;
    std::size_t pos = 8 + ReadBigEndian(bytes, 4, 4);
    while (tracksSeen < trackCount && pos + 8 <= bytes.size()) {
        const bool isTrack = ReadBigEndian(bytes, pos, 4) == 0x4D54726B; /* MTrk */
        const std::size_t length = std::min<std::size_t>(ReadBigEndian(bytes, pos + 4, 4), bytes.size() - pos - 8);
        pos += 8;
        if (isTrack) {
            ++tracksSeen;
            lastTick = std::max(lastTick, WalkTrack(bytes, pos, pos + length, tempos));
        }
        pos += length;
    }
    // Changes at the same tick: the later track's comes last, as in the player.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange &a, const TempoChange &b) { return a.tick < b.tick; });
    double seconds = 0.0;
    std::uint64_t tick = 0;
    std::uint32_t tempo = kDefaultTempo;
    for (const TempoChange &change : tempos) {
        if (change.tick >= lastTick)
            break;
        seconds += static_cast<double>(change.tick - tick) * tempo / division / 1.0e6;
        tick = change.tick;
        tempo = change.microsPerQuarter;
    }
    return seconds + static_cast<double>(lastTick - tick) * tempo / division / 1.0e6;
}

} // namespace midi
