// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Structural check of a Standard MIDI File before it is handed to the
// synthesizer, which accepts some damaged files, misreads others and plays
// silence for some that it cannot read.

#include <cstdint>
#include <string>
#include <vector>

namespace midi {

// True when bytes hold a well-formed Standard MIDI File of format 0 or 1 with
// metrical time: header, every announced track chunk complete, and every
// event inside each track complete and well formed, and nothing in it that
// the synthesizer's player refuses to load. Otherwise throws
// transcoder::TranscodeError with a one-line reason.
void CheckSmf(const std::vector<std::uint8_t> &bytes);

} // namespace midi
