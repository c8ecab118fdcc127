// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "transcode_error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace transcoder {
namespace {

// Turns the argument list into an Options value, or throws a TranscodeError with a reason when
// something does not fit. ParseOptions goes from left to right: a word without a leading dash, or
// a lone dash, is the output, ApplyFlag takes the options without a value, and the rest are looked
// up in kValueOptions. The setter found there checks its value and stores it. Conditions that need
// more than one option are checked after the loop, when the order of the arguments no longer
// matters.
std::optional<long> ParseInteger(const std::string &text, long min, long max) {
    long value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

// "0.5M" gives 500000, "999" gives 999000 and "1000" stays 1000, since only a bare number below
// 1000 counts kbit/s.
std::optional<long> ParseBitRate(const std::string &text) {
    if (text.empty())
        return std::nullopt;
    std::string number = text;
    double scale = 1.0;
    const char last = number.back();
    if (last == 'k' || last == 'K') {
        scale = 1000.0;
        number.pop_back();
    } else if (last == 'M') {
        scale = 1000000.0;
        number.pop_back();
    }
    // strtod alone would also take signs, leading blanks, exponents, hexadecimal and "inf"; this
    // leaves digits and points.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // Catches what the character check lets through: strtod stops early in "1.2.3", and "0" is not
    // positive.
    if (end != number.c_str() + number.size() || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    double bits = value * scale;
    if (scale == 1.0 && value < 1000.0)
        bits = value * 1000.0; // classic FFmpeg: "-ab 8" means 8 kbit/s
    // Checked after scaling, so "0.0001k", which is 0.1 bit/s, and "20M" are both refused, and the
    // rounded value fits a long.
    if (bits < 1.0 || bits > 10e6)
        return std::nullopt;
    return static_cast<long>(std::lround(bits));
}

namespace {

// Each option that takes a value: its spellings and what its value sets.
struct ValueOption {
    std::vector<std::string> names;
    // arg is the spelling the user typed, so an error for "-b:a" does not speak of "-ab".
    void (*apply)(const std::string &arg, const std::string &value, Options &options);
};

// A non-empty input marks -i as already seen, which works because an empty name is never stored.
// The other options with a value may be repeated, and the last one wins.
void SetInput(const std::string &, const std::string &value, Options &options) {
    if (!options.input.empty())
        throw TranscodeError("more than one input file");
    if (value.empty())
        throw TranscodeError("empty input file name");
    options.input = value;
}

// 8 is the parser's limit only; the output plan may allow fewer, as raw samples do with 2.
void SetChannels(const std::string &, const std::string &value, Options &options) {
    auto channels = ParseInteger(value, 1, 8);
    if (!channels)
        throw TranscodeError("invalid channel count '" + value + "' for -ac (1 to 8)");
    options.channels = static_cast<int>(*channels);
}

void SetSampleRate(const std::string &, const std::string &value, Options &options) {
    auto rate = ParseInteger(value, 1000, 384000);
    if (!rate)
        throw TranscodeError("invalid sample rate '" + value + "' for -ar (1000 to 384000)");
    options.sampleRate = static_cast<int>(*rate);
}

void SetBitRate(const std::string &arg, const std::string &value, Options &options) {
    options.bitRate = ParseBitRate(value);
    if (!options.bitRate)
        throw TranscodeError("invalid bitrate '" + value + "' for " + arg);
}

// Seconds as a plain decimal number; an exact sample position needs
// digits enough, which the text keeps (no float round trip through minutes).
void SetStart(const std::string &, const std::string &value, Options &options) {
    char *end = nullptr;
    const double seconds = value.empty() ? -1.0 : std::strtod(value.c_str(), &end);
    // The character check refuses forms that strtod would accept, such as "1e3", "+5" and "0x10".
    // An empty value is caught before the end pointer is compared, as strtod has not run then.
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) || seconds < 0.0 ||
        seconds > 24.0 * 3600.0 || value.find_first_not_of("0123456789.") != std::string::npos)
        throw TranscodeError("invalid start time '" + value + "' for -ss (seconds, 0 to 86400)");
    options.startSeconds = seconds;
}

// An empty name is refused because an empty format in Options means that the extension decides.
void SetFormat(const std::string &, const std::string &value, Options &options) {
    if (value.empty())
        throw TranscodeError("empty format name for -f");
    options.format = value;
}

// Refused when empty for the same reason: an empty codec means the format's own.
void SetCodec(const std::string &arg, const std::string &value, Options &options) {
    if (value.empty())
        throw TranscodeError("empty codec name for " + arg);
    options.codec = value;
}

// A new option with a value needs only a setter and a row here.
const ValueOption kValueOptions[] = {
    {{"-i"}, SetInput},  {{"-ac"}, SetChannels},          {{"-ar"}, SetSampleRate}, {{"-ab", "-b:a"}, SetBitRate},
    {{"-f"}, SetFormat}, {{"-acodec", "-c:a"}, SetCodec}, {{"-ss"}, SetStart},
};

const ValueOption *FindValueOption(const std::string &arg) {
    for (const ValueOption &option : kValueOptions)
        for (const std::string &name : option.names)
            if (name == arg)
                return &option;
    return nullptr;
}

// Options without a value: -y, and harmless FFmpeg options that change nothing here.
bool ApplyFlag(const std::string &arg, Options &options) {
    if (arg == "-y") {
        options.overwrite = true;
        return true;
    }
    return arg == "-hide_banner" || arg == "-nostdin";
}

void SetOutput(const std::string &arg, Options &options) {
    if (!options.output.empty())
        throw TranscodeError("more than one output file: '" + options.output + "' and '" + arg + "'");
    options.output = arg;
}

} // namespace

bool WritesToStandardOutput(const Options &options) {
    return options.output == "-" || options.output == "pipe:1" || options.output == "pipe:";
}

Options ParseOptions(const std::vector<std::string> &args) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // The length test makes a lone "-" the output, while "-x" is taken as an option.
        if (arg.size() < 2 || arg[0] != '-') {
            SetOutput(arg, options);
            continue;
        }
        if (!options.output.empty())
            throw TranscodeError("option '" + arg + "' after the output file; the output file must come last");
        if (ApplyFlag(arg, options))
            continue;
        const ValueOption *option = FindValueOption(arg);
        if (!option)
            throw TranscodeError("unknown option '" + arg + "'");
        if (i + 1 >= args.size())
            throw TranscodeError("missing value for option '" + arg + "'");
        // Takes the next argument whatever it looks like: in "-i -y", "-y" is the input's name.
        option->apply(arg, args[++i], options);
    }
    if (options.input.empty())
        throw TranscodeError("no input file given (-i INPUT)");
    if (options.output.empty())
        throw TranscodeError("no output file given");
    // Has to wait until the loop is over, since -ss comes before the output is known. "-ss 0"
    // equals the default and passes for a file too.
    if (options.startSeconds > 0.0 && !WritesToStandardOutput(options))
        throw TranscodeError("-ss is only offered for an output to the standard output");
    return options;
}

} // namespace transcoder
