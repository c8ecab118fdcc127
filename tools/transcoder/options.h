// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FFmpeg command-line subset that Sibrelo speaks:
//   Sibrelo.dll [-y] [-ss SECONDS] -i INPUT [-ac N] [-ab RATE] [-ar HZ] [-f FORMAT] [-acodec NAME] OUTPUT
// An OUTPUT of "-" (or "pipe:1", "pipe:") is the standard output.

#include <optional>
#include <string>
#include <vector>

namespace transcoder {

struct Options {
    bool overwrite = false;        // -y
    std::string input;             // -i
    std::string output;            // the last argument
    std::optional<int> channels;   // -ac
    std::optional<int> sampleRate; // -ar
    std::optional<long> bitRate;   // -ab, in bit/s
    std::string format;            // -f, empty: chosen by the output's extension
    std::string codec;             // -acodec, empty: the format's own
    double startSeconds = 0.0;     // -ss: where in the input the output begins
};

// Whether the output is the standard output rather than a file.
bool WritesToStandardOutput(const Options &options);

// Parses the arguments after the program name; throws TranscodeError with a
// one-line reason for an unknown option, a missing value or a missing path.
Options ParseOptions(const std::vector<std::string> &args);

// The classic meaning of a bitrate value: below 1000 it counts kbit/s, a
// "k" suffix multiplies by 1000 ("8" and "8k" are both 8000 bit/s).
// Empty when the text is no positive number.
std::optional<long> ParseBitRate(const std::string &text);

} // namespace transcoder
