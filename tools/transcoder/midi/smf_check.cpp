// SPDX-License-Identifier: GPL-3.0-or-later
// The reader's walk (smf_reader.h) refuses a corrupt or truncated file with
// a reason. On the way the check also refuses what libfluidsynth's player
// refuses to load, which it reports only by playing nothing: a header other
// than 6 bytes, more than 128 tracks, SMPTE time, and the meta events it
// reads whose length differs from the standard one; and tracks longer in
// ticks than the player can count, which it would stop early or never end.
#include "smf_check.h"

#include "smf_reader.h"

#include <array>
#include <string>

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

class Checker : public SmfVisitor {
public:
    void OnHeader(const SmfHeader &header) override {
        using transcoder::TranscodeError;
        if (header.length != 6)
            throw TranscodeError("MIDI file with a header length of " + std::to_string(header.length) +
                                 " bytes is not supported (only 6)");
        if (header.format > 1)
            throw TranscodeError("MIDI file format " + std::to_string(header.format) +
                                 " is not supported (only 0 and 1)");
        if (header.trackCount == 0 || (header.format == 0 && header.trackCount != 1))
            throw TranscodeError("corrupt MIDI file: bad track count " + std::to_string(header.trackCount));
        if (header.trackCount > kMaxTracks)
            throw TranscodeError("MIDI file with " + std::to_string(header.trackCount) +
                                 " tracks is not supported (at most " + std::to_string(kMaxTracks) + ")");
        if (header.division & 0x8000)
            throw TranscodeError("MIDI file with SMPTE time division is not supported");
        if (header.division == 0)
            throw TranscodeError("corrupt MIDI file: zero ticks per quarter note");
    }

    void OnEvent(std::uint32_t track, const SmfEvent &event) override {
        if (event.status != 0xFF)
            return;
        for (const MetaLength &meta : kMetaLengths)
            if (meta.type == event.metaType && meta.length != event.data.size())
                throw SmfTrackError(track, std::string(meta.name) + " event of length " +
                                               std::to_string(event.data.size()) + " (it must be " +
                                               std::to_string(meta.length) + ")");
    }

    void OnTrackEnd(std::uint32_t /*track*/, std::uint64_t ticks) override {
        if (ticks > kMaxTrackTicks)
            throw transcoder::TranscodeError("MIDI file with a track of " + std::to_string(ticks) +
                                             " ticks is not supported (at most " + std::to_string(kMaxTrackTicks) +
                                             ", as many as the synthesizer's player counts)");
    }
};

} // namespace

void CheckSmf(const std::vector<std::uint8_t> &bytes) {
    Checker checker;
    WalkSmf(bytes, checker);
}

} // namespace midi
