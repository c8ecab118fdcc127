// SPDX-License-Identifier: GPL-3.0-or-later
#include "path_extension.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace transcoder {

// Takes the extension from a path's last component and lowers it byte by byte, so Song.MID and
// song.mid both count as MIDI.
std::string ExtensionOf(const std::string &path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool IsMidiPath(const std::string &path) {
    const std::string ext = ExtensionOf(path);
    return ext == ".mid" || ext == ".midi";
}

} // namespace transcoder
