// SPDX-License-Identifier: GPL-3.0-or-later
#include "raw_sink.h"

#include "transcode_error.h"

#include "platform/posix_io.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace transcoder {

// Writes interleaved samples straight to the descriptor, leaving out the first dropFrames samples
// per channel, a count carried from one Write to the next. The destructor leaves the descriptor
// open.
RawSink::RawSink(const OutputPlan &plan, int output, int64_t dropFrames)
    : fd(output), format(plan.sampleFormat), rate(plan.sampleRate), toDrop(dropFrames) {
    av_channel_layout_default(&layout, plan.channels);
}

RawSink::~RawSink() { av_channel_layout_uninit(&layout); }

void RawSink::Write(AVFrame &frame) {
    // A drop can span frames: with toDrop 1500 and frames of 1152 samples, the first is left out
    // whole and the second loses its first 348.
    const int64_t dropped = std::min<int64_t>(toDrop, frame.nb_samples);
    toDrop -= dropped;
    // One sample for every channel, all in data[0], so the format must be packed: stereo s16 gives
    // 2 * 2 = 4 bytes.
    const size_t frameBytes =
        static_cast<size_t>(av_get_bytes_per_sample(format)) * static_cast<size_t>(layout.nb_channels);
    const size_t skip = static_cast<size_t>(dropped) * frameBytes;
    const size_t size = static_cast<size_t>(frame.nb_samples) * frameBytes - skip;
    if (size == 0)
        return;
    // SIGPIPE is ignored (InstallTerminationHandlers): a reader that closed
    // its end makes the write fail with EPIPE.
    if (!platform::WriteFully(fd, frame.data[0] + skip, size))
        throw TranscodeError(errno == EPIPE ? std::string("the reader of the output has gone")
                                            : std::string("writing the output: ") + std::strerror(errno));
    // Skipped samples and a write that threw are not counted.
    written += static_cast<int64_t>(size);
}

} // namespace transcoder
