// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz driver of the Standard MIDI File reader: any bytes through the check
// and through the playing time, which read with the same reader and must
// agree. The playing time refuses only what the check refuses too (the check
// refuses more: what the synthesizer's player cannot load); of a file the
// check accepts it gives a finite length within what the file can hold.
// Every refusal is a one-line reason.
#include "smf_check.h"
#include "smf_length.h"
#include "transcode_error.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void Check(bool holds) {
    if (!holds)
        std::abort();
}

// The reason of the TranscodeError that call throws, or nothing; any other
// exception escapes and ends the run as a crash.
template <typename Call>
std::optional<std::string> RefusalOf(Call call) {
    try {
        call();
    } catch (const transcoder::TranscodeError &error) {
        const std::string reason = error.what();
        Check(!reason.empty() && reason.find('\n') == std::string::npos);
        return reason;
    }
    return std::nullopt;
}

// The longest a checked file can last: tracks of at most 2^30 ticks, at the
// slowest tempo (2^24 - 1 microseconds a quarter note) and one tick a
// quarter note.
constexpr double kMaxSeconds = 1073741824.0 * 16777215.0 / 1.0e6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::optional<std::string> checkRefusal = RefusalOf([&] { midi::CheckSmf(bytes); });
    double seconds = -1.0;
    const std::optional<std::string> lengthRefusal = RefusalOf([&] { seconds = midi::SmfSeconds(bytes); });
    if (lengthRefusal)
        Check(checkRefusal.has_value());
    if (!checkRefusal) {
        Check(!lengthRefusal);
        Check(std::isfinite(seconds) && seconds >= 0.0 && seconds <= kMaxSeconds);
    }
    return 0;
}
