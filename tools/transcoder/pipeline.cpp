// SPDX-License-Identifier: GPL-3.0-or-later
// Two threads share a conversion: one decodes (or renders MIDI), resamples
// and cuts the audio into the sink's frames, the other encodes and writes
// them. The frames pass through a small bounded queue in their order, so the
// sink sees exactly the frames one thread would have given it, and the
// output is the same byte for byte.
#include "pipeline.h"

#include "frame_queue.h"
#include "job_thread.h"
#include "transcode_error.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <exception>

namespace transcoder {
namespace {

// About this many samples wait in the queue (at least a few frames): a
// second of 8 kHz speech, a few MP3 frames.
constexpr int kQueuedSamples = 8192;
constexpr int kMinQueuedFrames = 4;

// What the sink takes, read once before the threads start: the decoding
// thread converts for it while the encoding thread uses the sink.
struct SinkFormat {
    explicit SinkFormat(const PcmSink &sink)
        : sampleFormat(sink.SampleFormat()), sampleRate(sink.SampleRate()),
          frameSize(sink.FrameSize() > 0 ? sink.FrameSize() : 4096) {
        if (av_channel_layout_copy(&layout, &sink.Layout()) < 0)
            throw std::bad_alloc();
    }
    ~SinkFormat() { av_channel_layout_uninit(&layout); }
    SinkFormat(const SinkFormat &) = delete;
    SinkFormat &operator=(const SinkFormat &) = delete;

    AVSampleFormat sampleFormat;
    int sampleRate;
    int frameSize;
    AVChannelLayout layout{};
};

// The resampler, rebuilt whenever the source's format changes mid-stream.
class Converter {
public:
    explicit Converter(const SinkFormat &target) : sink(target) {}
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
        int ret = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout *>(&sink.layout), sink.sampleFormat,
                                      sink.sampleRate, const_cast<AVChannelLayout *>(&frame.ch_layout),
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
        const int channels = sink.layout.nb_channels;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, channels, samples, sink.sampleFormat, 0) < 0)
            throw std::bad_alloc();
        bufferSamples = samples;
    }

    const SinkFormat &sink;
    SwrPtr swr;
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout inLayout{};
    uint8_t **buffer = nullptr;
    int bufferSamples = 0;
};

// The encoding side has stopped (it failed): the decoding side ends too.
struct EncoderStopped {};

// Cuts the converted stream into frames of the sink's size and queues them.
class Chunker {
public:
    Chunker(const SinkFormat &target, FrameQueue &frames) : sink(target), queue(frames), frame(MakeFrame()) {
        chunk = sink.frameSize;
        fifo.reset(av_audio_fifo_alloc(sink.sampleFormat, sink.layout.nb_channels, chunk * 4));
        if (!fifo)
            throw std::bad_alloc();
        limit = kMaxOutputSeconds * sink.sampleRate;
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

private:
    // Gives the frame to fill a buffer of the sink's frame size: a fresh
    // one, or (when the encoder still holds a reference to a written
    // frame's data) a copy of its own.
    void Prepare() {
        if (!frame->buf[0]) {
            frame->format = sink.sampleFormat;
            frame->sample_rate = sink.sampleRate;
            if (av_channel_layout_copy(&frame->ch_layout, &sink.layout) < 0)
                throw std::bad_alloc();
            frame->nb_samples = chunk;
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                throw std::bad_alloc();
            return;
        }
        frame->nb_samples = chunk;
        if (av_frame_make_writable(frame.get()) < 0)
            throw std::bad_alloc();
    }

    void Emit(int samples) {
        Prepare();
        if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(frame->extended_data), samples) < samples)
            throw TranscodeError("internal error: audio buffer underrun");
        frame->nb_samples = samples;
        written += samples;
        if (written > limit)
            throw TranscodeError("the input decodes to more than 24 hours of audio; it is damaged");
        frame = queue.Push(std::move(frame));
        if (!frame)
            throw EncoderStopped();
    }

    const SinkFormat &sink;
    FrameQueue &queue;
    FifoPtr fifo;
    FramePtr frame;
    int chunk = 0;
    int64_t written = 0;
    int64_t limit = 0;
};

// The decoding thread's work: every frame of the source, converted and cut
// for the sink, into the queue; the part of the input used up, for the
// progress. Under a test pace each converted frame waits for its time before
// it goes on, so the whole job follows that pace. Closes the queue at the
// end, with its failure if it fails.
void Decode(PcmSource &source, const SinkFormat &format, FrameQueue &queue, ProgressReporter *progress) {
    try {
        Converter converter(format);
        Chunker chunker(format, queue);
        uint8_t **converted = nullptr;
        int64_t convertedSamples = 0;
        while (const AVFrame *frame = source.Next()) {
            const int n = converter.Convert(frame, converted);
            if (progress) {
                convertedSamples += n;
                progress->KeepPace(static_cast<double>(convertedSamples) / format.sampleRate);
                progress->SetPartDone(source.PartDone());
            }
            chunker.Push(converted, n);
        }
        const int n = converter.Convert(nullptr, converted);
        chunker.Push(converted, n);
        chunker.Drain();
        queue.Close();
    } catch (const EncoderStopped &) {
        queue.Close();
    } catch (...) {
        queue.Close(std::current_exception());
    }
}

// The encoding thread's work: writes each queued frame; answers the samples written.
int64_t Encode(FrameQueue &queue, PcmSink &sink, ProgressReporter *progress) {
    int64_t written = 0;
    FramePtr frame;
    while ((frame = queue.Pop(std::move(frame)))) {
        sink.Write(*frame);
        written += frame->nb_samples;
        if (progress) {
            progress->SetSamples(written);
            progress->SetBytes(sink.BytesWritten());
        }
    }
    return written;
}

} // namespace

int64_t RunPipeline(PcmSource &source, PcmSink &sink, ProgressReporter *progress) {
    if (progress) {
        progress->SetOutputRate(sink.SampleRate());
        progress->StartStage();
    }
    const SinkFormat format(sink);
    FrameQueue queue(static_cast<std::size_t>(std::max(kMinQueuedFrames, kQueuedSamples / format.frameSize)));
    std::thread decoding = StartJobThread([&] { Decode(source, format, queue, progress); });
    int64_t written = 0;
    try {
        written = Encode(queue, sink, progress);
    } catch (...) {
        queue.Abandon();
        decoding.join();
        throw;
    }
    decoding.join();
    // A failure to decode ends the job as a failure, never as an early end.
    queue.RethrowFailure();
    if (written == 0)
        throw TranscodeError("no audio to write");
    sink.Finish();
    if (progress)
        progress->SetBytes(sink.BytesWritten());
    return written;
}

} // namespace transcoder
