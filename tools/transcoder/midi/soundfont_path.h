// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the General MIDI SoundFont lies on this system.

#include <string>

namespace midi {

// Path of the GM SoundFont used to render MIDI files: the file named by the
// environment variable SIBRELO_SOUNDFONT when it is set, else the SoundFont of
// Debian's timgm6mb-soundfont package. Throws transcoder::TranscodeError with
// a reason when that file is not there or is no SoundFont 2 file.
std::string FindSoundFont();

// The SoundFont the environment names instead of the package's; empty when
// none. Read by the confinement too, which must let the file be read.
std::string SoundFontOverride();

} // namespace midi
