// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one reader of Standard MIDI Files: it walks the header, the chunks and
// the events of each track, refuses with a reason whatever is malformed, and
// hands the header and each event it reads to a visitor. The checker
// (smf_check.h), which refuses more, and the playing time (smf_length.h) both
// read through it, so they read every file alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transcode_error.h"

namespace midi {

// One event of a track, its running status resolved.
struct SmfEvent {
    std::uint64_t tick;                 // since the start of its track
    std::uint8_t status;                // FF meta, F0 system exclusive, or a channel event's
    std::uint8_t metaType;              // of a meta event; 0 otherwise
    std::span<const std::uint8_t> data; // the payload of a meta or system exclusive event, a channel event's data bytes
};

// The header's fields, as read.
struct SmfHeader {
    std::uint32_t length; // of the header chunk's data
    std::uint32_t format;
    std::uint32_t trackCount;
    std::uint32_t division; // ticks per quarter note, or SMPTE time when bit 15 is set
};

// What a walk hands on, in file order; any of them may throw to stop it.
// Track numbers count from 1.
class SmfVisitor {
public:
    virtual ~SmfVisitor() = default;
    // Before the first chunk.
    virtual void OnHeader(const SmfHeader & /*header*/) {}
    virtual void OnEvent(std::uint32_t /*track*/, const SmfEvent & /*event*/) {}
    // Its length in ticks: up to its end of track, that event's delta time included.
    virtual void OnTrackEnd(std::uint32_t /*track*/, std::uint64_t /*ticks*/) {}
};

// Walks bytes as a Standard MIDI File: the header, every announced track
// chunk complete, and every event inside each track complete and well formed
// (and not escaped, F7). Throws transcoder::TranscodeError with a one-line
// reason at the first thing that is not; the visitor has seen what came
// before it.
void WalkSmf(const std::vector<std::uint8_t> &bytes, SmfVisitor &visitor);

// The error for what is wrong with an event of a track: "corrupt MIDI file:
// track <track>: <why>".
transcoder::TranscodeError SmfTrackError(std::uint32_t track, const std::string &why);

// The unsigned big-endian number of width bytes at bytes[at].
std::uint32_t ReadBigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int width);

} // namespace midi
