// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one error type of the transcoder and of its MIDI library: a one-line
// reason that the program prints on stderr before it exits with code 1.

#include <stdexcept>
#include <string>

namespace transcoder {

class TranscodeError : public std::runtime_error {
public:
    explicit TranscodeError(const std::string &reason) : std::runtime_error(reason) {}
};

} // namespace transcoder
