#pragma once
// Where the General MIDI SoundFont lies on this system.

#include <string>

namespace midi {

// Path of the GM SoundFont used to render MIDI files: the file named by the
// environment variable SIBRELO_SOUNDFONT when it is set, else the SoundFont of
// Debian's timgm6mb-soundfont package. Empty with a reason in error when that
// file is not there.
std::string FindSoundFont(std::string &error);

} // namespace midi
