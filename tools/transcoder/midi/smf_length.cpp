// SPDX-License-Identifier: GPL-3.0-or-later
// Collects the tracks' lengths in ticks and their tempo changes on the
// reader's walk, then converts ticks to seconds along the merged tempo map.
#include "smf_length.h"

#include "smf_reader.h"

#include <algorithm>

namespace midi {
namespace {

constexpr std::uint32_t kDefaultTempo = 500000; // microseconds per quarter note: 120 beats per minute

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
};

// The tempo changes of every track and the length of the longest, as the
// reader walks them.
class TempoMap : public SmfVisitor {
public:
    void OnHeader(const SmfHeader &header) override { division = header.division; }
    void OnEvent(std::uint32_t /*track*/, const SmfEvent &event) override {
        // The player takes a tempo of three bytes, and not 0.
        if (event.status == 0xFF && event.metaType == 0x51 && event.data.size() == 3) {
            const std::uint32_t tempo = ReadBigEndian(event.data, 0, 3);
            if (tempo > 0)
                tempos.push_back({event.tick, tempo});
        }
    }
    void OnTrackEnd(std::uint32_t /*track*/, std::uint64_t ticks) override { lastTick = std::max(lastTick, ticks); }

    std::uint32_t division = 0;
    std::vector<TempoChange> tempos;
    std::uint64_t lastTick = 0;
};

} // namespace

double SmfSeconds(const std::vector<std::uint8_t> &bytes) {
    TempoMap map;
    WalkSmf(bytes, map);
    // Time in SMPTE frames, or no time at all (files CheckSmf refuses).
    const std::uint32_t division = map.division;
    if (division == 0 || (division & 0x8000))
        return 0.0;
    std::vector<TempoChange> &tempos = map.tempos;
    const std::uint64_t lastTick = map.lastTick;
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
