#include "options.h"

#include "transcode_error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace transcoder {
namespace {

std::optional<long> ParseInteger(const std::string &text, long min, long max) {
    long value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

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
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size() || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    double bits = value * scale;
    if (scale == 1.0 && value < 1000.0)
        bits = value * 1000.0; // classic FFmpeg: "-ab 8" means 8 kbit/s
    if (bits < 1.0 || bits > 10e6)
        return std::nullopt;
    return static_cast<long>(std::lround(bits));
}

Options ParseOptions(const std::vector<std::string> &args) {
    Options options;
    bool haveInput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            if (!options.output.empty())
                throw TranscodeError("more than one output file: '" + options.output + "' and '" + arg + "'");
            options.output = arg;
            continue;
        }
        if (!options.output.empty())
            throw TranscodeError("option '" + arg + "' after the output file; the output file must come last");
        if (arg == "-y") {
            options.overwrite = true;
            continue;
        }
        if (arg == "-hide_banner" || arg == "-nostdin")
            continue; // harmless FFmpeg options that change nothing here
        const bool takesValue = arg == "-i" || arg == "-ac" || arg == "-ab" || arg == "-b:a" || arg == "-ar" ||
                                arg == "-f" || arg == "-acodec" || arg == "-c:a";
        if (!takesValue)
            throw TranscodeError("unknown option '" + arg + "'");
        if (i + 1 >= args.size())
            throw TranscodeError("missing value for option '" + arg + "'");
        const std::string &value = args[++i];
        if (arg == "-i") {
            if (haveInput)
                throw TranscodeError("more than one input file");
            if (value.empty())
                throw TranscodeError("empty input file name");
            options.input = value;
            haveInput = true;
        } else if (arg == "-ac") {
            auto channels = ParseInteger(value, 1, 8);
            if (!channels)
                throw TranscodeError("invalid channel count '" + value + "' for -ac (1 to 8)");
            options.channels = static_cast<int>(*channels);
        } else if (arg == "-ar") {
            auto rate = ParseInteger(value, 1000, 384000);
            if (!rate)
                throw TranscodeError("invalid sample rate '" + value + "' for -ar (1000 to 384000)");
            options.sampleRate = static_cast<int>(*rate);
        } else if (arg == "-ab" || arg == "-b:a") {
            options.bitRate = ParseBitRate(value);
            if (!options.bitRate)
                throw TranscodeError("invalid bitrate '" + value + "' for " + arg);
        } else if (arg == "-f") {
            if (value.empty())
                throw TranscodeError("empty format name for -f");
            options.format = value;
        } else {
            if (value.empty())
                throw TranscodeError("empty codec name for " + arg);
            options.codec = value;
        }
    }
    if (!haveInput)
        throw TranscodeError("no input file given (-i INPUT)");
    if (options.output.empty())
        throw TranscodeError("no output file given");
    return options;
}

} // namespace transcoder
