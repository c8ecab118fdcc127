// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a path's extension tells: the output's format when -f names none,
// and whether an input is a MIDI file, rendered rather than decoded.

#include <string>

namespace transcoder {

// The extension with its dot, in lower case ("" when there is none).
std::string ExtensionOf(const std::string &path);

// True when the path names a MIDI file by its extension (.mid or .midi).
bool IsMidiPath(const std::string &path);

} // namespace transcoder
