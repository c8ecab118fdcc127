// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline.h"

#include "transcode_error.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace transcoder {
namespace {

// The resampler, rebuilt whenever the source's format changes mid-stream.
class Converter {
public:
    explicit Converter(const PcmSink &target) : sink(target) {}
    ~Converter() {
        av_channel_layout_uninit(&inLayout);
        if (buffer)
            av_freep(&buffer[0]);
        av_freep(&buffer);
    }

    // Converts a frame (or, with nullptr, flushes what the resampler holds)
    // and answers the converted samples, valid until the next call.
    int Convert(const AVFrame *frame, uint8_t **&out) {
        if (frame && !Matches(*frame))
            Configure(*frame);
        if (!swr) {
            out = nullptr;
            return 0;
        }
        const int inSamples = frame ? frame->nb_samples : 0;
        const int capacity = swr_get_out_samples(swr.get(), inSamples);
        if (capacity < 0)
            throw TranscodeError("resampling failed: " + AvErrorText(capacity));
        Reserve(capacity);
        const int n = swr_convert(swr.get(), buffer, capacity,
                                  frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inSamples);
        if (n < 0)
            throw TranscodeError("resampling failed: " + AvErrorText(n));
        out = buffer;
        return n;
    }

private:
    bool Matches(const AVFrame &frame) const {
        return swr && frame.format == inFormat && frame.sample_rate == inRate &&
               av_channel_layout_compare(&frame.ch_layout, &inLayout) == 0;
    }

    void Configure(const AVFrame &frame) {
        // Samples still inside the old resampler are dropped with it: a
        // format change happens only at a stream discontinuity.
        SwrContext *raw = nullptr;
        // FFmpeg 5.1 declares the layouts non-const; it only reads them.
        int ret = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout *>(&sink.Layout()), sink.SampleFormat(),
                                      sink.SampleRate(), const_cast<AVChannelLayout *>(&frame.ch_layout),
                                      static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        SwrPtr fresh(raw);
        if (ret >= 0)
            ret = swr_init(fresh.get());
        if (ret < 0)
            throw TranscodeError("cannot convert the audio for the output: " + AvErrorText(ret));
        swr = std::move(fresh);
        inFormat = frame.format;
        inRate = frame.sample_rate;
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_copy(&inLayout, &frame.ch_layout);
    }

    void Reserve(int samples) {
        if (samples <= bufferSamples)
            return;
        if (buffer)
            av_freep(&buffer[0]);
        av_freep(&buffer);
        const int channels = sink.Layout().nb_channels;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, channels, samples, sink.SampleFormat(), 0) < 0)
            throw std::bad_alloc();
        bufferSamples = samples;
    }

    const PcmSink &sink;
    SwrPtr swr;
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout inLayout{};
    uint8_t **buffer = nullptr;
    int bufferSamples = 0;
};

// Cuts the converted stream into frames of the sink's size.
class Chunker {
public:
    Chunker(PcmSink &target, ProgressReporter *reporter) : sink(target), progress(reporter), frame(MakeFrame()) {
        chunk = sink.FrameSize() > 0 ? sink.FrameSize() : 4096;
        fifo.reset(av_audio_fifo_alloc(sink.SampleFormat(), sink.Layout().nb_channels, chunk * 4));
        if (!fifo)
            throw std::bad_alloc();
        limit = kMaxOutputSeconds * sink.SampleRate();
        frame->format = sink.SampleFormat();
        frame->sample_rate = sink.SampleRate();
        av_channel_layout_copy(&frame->ch_layout, &sink.Layout());
        frame->nb_samples = chunk;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
    }

    void Push(uint8_t **data, int samples) {
        if (samples <= 0)
            return;
        if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void **>(data), samples) < samples)
            throw std::bad_alloc();
        while (av_audio_fifo_size(fifo.get()) >= chunk)
            Emit(chunk);
    }

    void Drain() {
        const int left = av_audio_fifo_size(fifo.get());
        if (left > 0)
            Emit(left);
    }

    int64_t Written() const { return written; }

private:
    void Emit(int samples) {
        // The encoder may still hold a reference to the last frame's data;
        // then this gives the frame a fresh buffer.
        frame->nb_samples = chunk;
        if (av_frame_make_writable(frame.get()) < 0)
            throw std::bad_alloc();
        if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(frame->extended_data), samples) < samples)
            throw TranscodeError("internal error: audio buffer underrun");
        frame->nb_samples = samples;
        sink.Write(*frame);
        written += samples;
        if (written > limit)
            throw TranscodeError("the input decodes to more than 24 hours of audio; it is damaged");
        if (progress) {
            progress->SetSamples(written);
            progress->SetBytes(sink.BytesWritten());
        }
    }

    PcmSink &sink;
    ProgressReporter *progress;
    FifoPtr fifo;
    FramePtr frame;
    int chunk = 0;
    int64_t written = 0;
    int64_t limit = 0;
};

} // namespace

int64_t RunPipeline(PcmSource &source, PcmSink &sink, ProgressReporter *progress) {
    if (progress)
        progress->SetOutputRate(sink.SampleRate());
    Converter converter(sink);
    Chunker chunker(sink, progress);
    uint8_t **converted = nullptr;
    while (const AVFrame *frame = source.Next()) {
        const int n = converter.Convert(frame, converted);
        chunker.Push(converted, n);
    }
    const int n = converter.Convert(nullptr, converted);
    chunker.Push(converted, n);
    chunker.Drain();
    if (chunker.Written() == 0)
        throw TranscodeError("no audio to write");
    sink.Finish();
    if (progress)
        progress->SetBytes(sink.BytesWritten());
    return chunker.Written();
}

} // namespace transcoder
