// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One conversion, from the parsed options to the renamed output file.

#include "options.h"

#include <cstddef>
#include <cstdint>

namespace transcoder {

// Converts options.input into options.output. Throws TranscodeError with a
// one-line reason on any failure; then no output file was created or changed.
void Transcode(const Options &options);

// Demuxes, decodes and resamples an in-memory input to 8000 Hz mono, the
// input side of every conversion, and throws the output away. Answers the
// number of samples, or -1 when the input was refused. For the fuzzer.
int64_t DecodeFromMemory(const uint8_t *data, size_t size);

} // namespace transcoder
