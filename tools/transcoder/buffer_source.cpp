/*
 * Cuts a buffer of interleaved float samples into frames of at most 4096 samples per channel,
 * without copying them. One frame object is refilled on each call, so a returned frame holds only
 * until the next.
 */
#include "buffer_source.h"

#include <algorithm>

namespace transcoder {
namespace {
constexpr size_t kSamplesPerFrame = 4096;
}

BufferSource::BufferSource(std::vector<float> interleaved, int sampleRate, int channelCount)
    : samples(std::move(interleaved)), rate(sampleRate), channels(channelCount), frame(MakeFrame()) {}

const AVFrame *BufferSource::Next() {
    // Counted per channel, so channels must not be zero; 10000 samples give frames of 4096, 4096
    // and 1808, then null.
    const size_t total = samples.size() / static_cast<size_t>(channels);
    if (nextSample >= total)
        return nullptr;
    const size_t count = std::min(kSamplesPerFrame, total - nextSample);
    // No buffer reference is attached to the frame, so this resets its fields without freeing the
    // samples.
    av_frame_unref(frame.get());
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = rate;
    av_channel_layout_default(&frame->ch_layout, channels);
    frame->nb_samples = static_cast<int>(count);
    // The frame points into the buffer; only the pipeline's resampler reads it.
    frame->data[0] = reinterpret_cast<uint8_t *>(samples.data() + nextSample * static_cast<size_t>(channels));
    frame->extended_data = frame->data;
    frame->linesize[0] = static_cast<int>(count * static_cast<size_t>(channels) * sizeof(float));
    nextSample += count;
    return frame.get();
}

} // namespace transcoder
