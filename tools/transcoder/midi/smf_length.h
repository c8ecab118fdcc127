// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playing time of a Standard MIDI File, from its tempo map.

#include <cstdint>
#include <vector>

namespace midi {

// Seconds from the start to the end of the longest track (its last delta
// time included), with every tempo change of every track applied as the
// synthesizer's player applies them; 0 for SMPTE time. Read through the
// reader that CheckSmf reads with (smf_reader.h), so a malformed file throws
// the same error here; what only the checker refuses, such as a track too
// long for the player, has its length all the same. Linear in the file's
// size, whatever the times in it.
double SmfSeconds(const std::vector<std::uint8_t> &bytes);

} // namespace midi
