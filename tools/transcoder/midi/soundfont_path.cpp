// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the GM SoundFont at run time, so a missing package is a clear error
// rather than a silent render.
#include "soundfont_path.h"

#include "transcode_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace midi {
namespace {

constexpr const char *kOverrideVariable = "SIBRELO_SOUNDFONT";
constexpr const char *kPackageSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

bool IsRegularFile(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A SoundFont 2 file is a RIFF file of form "sfbk". Checked here because the
// synthesizer hands any other file to a loader that reports on stderr.
bool IsSoundFont2(const std::string &path) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    char header[12] = {};
    return file && std::fread(header, 1, sizeof header, file.get()) == sizeof header &&
           std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "sfbk", 4) == 0;
}

} // namespace

std::string SoundFontOverride() {
    const char *overridden = std::getenv(kOverrideVariable);
    return overridden != nullptr ? overridden : "";
}

std::string FindSoundFont() {
    const std::string overridden = SoundFontOverride();
    const bool useOverride = !overridden.empty();
    std::string path = useOverride ? overridden : kPackageSoundFont;
    if (IsRegularFile(path)) {
        if (IsSoundFont2(path))
            return path;
        throw transcoder::TranscodeError("MIDI SoundFont is not a SoundFont 2 file: " + path);
    }
    throw transcoder::TranscodeError("MIDI SoundFont not found: " + path +
                                     (useOverride ? std::string(" (named by ") + kOverrideVariable + ")"
                                                  : std::string(" (install the timgm6mb-soundfont package)")));
}

} // namespace midi
