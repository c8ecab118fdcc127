// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moves the audio from a source to a sink: resamples and remixes each frame
// to the sink's format, cuts it into the sink's frame size and reports the
// progress.

#include "pcm_sink.h"
#include "pcm_source.h"
#include "progress.h"

namespace transcoder {

// Longest output accepted: a damaged input that decodes without end stops here.
constexpr int64_t kMaxOutputSeconds = int64_t{24} * 3600;

// Runs the whole conversion and finishes the sink; answers the number of
// samples written. Throws TranscodeError on failure.
int64_t RunPipeline(PcmSource &source, PcmSink &sink, ProgressReporter *progress);

} // namespace transcoder
