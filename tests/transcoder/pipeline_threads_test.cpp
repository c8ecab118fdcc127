// SPDX-License-Identifier: GPL-3.0-or-later
// The pipeline's two threads in the transcoder's own process: every sample
// reaches the sink once and in order through the bounded queue, and a
// failure on either thread ends the conversion with that failure, never as
// an early end of the input.
#include "pipeline.h"
#include "transcode_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace transcoder;

namespace {

// 8 kHz mono 16-bit samples counting up (frame sizes vary), failing at
// frame failAt when it is not negative.
class CountingSource : public PcmSource {
public:
    CountingSource(int frameCount, int failAtFrame) : frames(frameCount), failAt(failAtFrame), frame(MakeFrame()) {}

    const AVFrame *Next() override {
        if (handed == failAt)
            throw TranscodeError("input.amr: cannot read: Input/output error");
        if (handed == frames)
            return nullptr;
        av_frame_unref(frame.get());
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = 8000;
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->nb_samples = 97 + handed % 211; // never the sink's frame size
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
        auto *out = reinterpret_cast<int16_t *>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            out[i] = static_cast<int16_t>(next++);
        ++handed;
        return frame.get();
    }
    int SampleRate() const override { return 8000; }
    int Channels() const override { return 1; }
    int64_t BitRate() const override { return 128000; }
    double PartDone() const override { return frames > 0 ? double(handed) / frames : 0.0; }

    int64_t samples() const { return next; }

private:
    int frames;
    int failAt;
    int handed = 0;
    int64_t next = 0;
    FramePtr frame;
};

// Keeps what it is given; fails at write number failAt when not negative.
class RecordingSink : public PcmSink {
public:
    explicit RecordingSink(int failAtWrite = -1) : failAt(failAtWrite) {}
    AVSampleFormat SampleFormat() const override { return AV_SAMPLE_FMT_S16; }
    int SampleRate() const override { return 8000; }
    const AVChannelLayout &Layout() const override { return layout; }
    int FrameSize() const override { return 160; }
    void Write(AVFrame &frame) override {
        if (writes++ == failAt)
            throw TranscodeError("cannot write the output file: No space left on device");
        sizes.push_back(frame.nb_samples);
        const auto *in = reinterpret_cast<const int16_t *>(frame.data[0]);
        received.insert(received.end(), in, in + frame.nb_samples);
        // As the AMR sink does with a short last frame: padded in place.
        std::memset(frame.data[0], 0xff, static_cast<size_t>(frame.nb_samples) * 2);
    }
    void Finish() override { finished = true; }
    int64_t BytesWritten() const override { return static_cast<int64_t>(received.size()) * 2; }

    std::vector<int16_t> received;
    std::vector<int> sizes;
    bool finished = false;

private:
    int failAt;
    int writes = 0;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
};

std::string FailureOf(PcmSource &source, PcmSink &sink) {
    try {
        RunPipeline(source, sink, nullptr);
    } catch (const TranscodeError &error) {
        return error.what();
    }
    return "no failure";
}

} // namespace

TEST(PipelineThreads, EverySampleReachesTheSinkOnceInOrderInItsFrameSize) {
    // Far more frames than the queue holds, so its frames go round many times.
    CountingSource source(3000, -1);
    RecordingSink sink;
    const int64_t written = RunPipeline(source, sink, nullptr);
    ASSERT_EQ(written, source.samples());
    ASSERT_EQ(static_cast<int64_t>(sink.received.size()), source.samples());
    for (size_t i = 0; i < sink.received.size(); ++i)
        ASSERT_EQ(sink.received[i], static_cast<int16_t>(i)) << "at sample " << i;
    for (size_t i = 0; i + 1 < sink.sizes.size(); ++i)
        ASSERT_EQ(sink.sizes[i], 160) << "frame " << i;
    EXPECT_TRUE(sink.finished);
}

TEST(PipelineThreads, AFailureOnEitherThreadEndsTheConversionWithIt) {
    {
        SCOPED_TRACE("decoding thread");
        CountingSource source(3000, 1200);
        RecordingSink sink;
        EXPECT_EQ(FailureOf(source, sink), "input.amr: cannot read: Input/output error");
        EXPECT_FALSE(sink.finished) << "a failed input is not an early end";
    }
    {
        SCOPED_TRACE("encoding thread, the decoder held back by a full queue");
        CountingSource source(3000, -1);
        RecordingSink sink(40);
        EXPECT_EQ(FailureOf(source, sink), "cannot write the output file: No space left on device");
        EXPECT_FALSE(sink.finished);
        EXPECT_LT(source.samples(), 3000 * 97) << "the decoder stopped with the encoder";
    }
}
