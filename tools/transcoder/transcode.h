// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One conversion, from an opened input to an output descriptor: the work of
// the confined worker (job_worker.h), which parses the input.

#include "input_io.h"
#include "options.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace transcoder {

// Converts the input (options.input names it in messages) into the format
// the options ask for, written through outputFd from its start. Throws
// TranscodeError with a one-line reason on any failure.
void Transcode(const Options &options, std::unique_ptr<FileInputIo> input, int outputFd);

// Demuxes, decodes and resamples an in-memory input to 8000 Hz mono, the
// input side of every conversion, and throws the output away. Answers the
// number of samples, or -1 when the input was refused. For the fuzzer.
int64_t DecodeFromMemory(const uint8_t *data, size_t size);

} // namespace transcoder
