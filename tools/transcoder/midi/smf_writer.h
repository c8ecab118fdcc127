#pragma once
// Writes a melody as a Standard MIDI File.

#include "melody_detect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace midi {

// Format 0, one track, 480 ticks per quarter note, tempo 120 (so one tick is
// 1/960 s), the notes on channel 1 with an acoustic grand piano.
std::vector<std::uint8_t> MelodySmf(const std::vector<DetectedNote> &notes);

// Writes bytes to path. False with a one-line reason in error on failure.
bool WriteFileBytes(const std::string &path, const std::vector<std::uint8_t> &bytes, std::string &error);

} // namespace midi
