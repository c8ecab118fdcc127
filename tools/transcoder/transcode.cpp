// SPDX-License-Identifier: GPL-3.0-or-later
#include "transcode.h"

#include "amr_sink.h"
#include "decoded_source.h"
#include "encoder_sink.h"
#include "input_io.h"
#include "midi_sink.h"
#include "midi_source.h"
#include "mp3_source.h"
#include "output_plan.h"
#include "path_extension.h"
#include "pipeline.h"
#include "progress.h"
#include "raw_sink.h"
#include "transcode_error.h"

#include <cmath>
#include <cstdlib>

namespace transcoder {
namespace {

struct PlannedSource {
    std::unique_ptr<PcmSource> source;
    OutputPlan plan;
};

// A MIDI input is planned from the synthesizer's full sound and then
// rendered for that plan; any other input is decoded, and planned from what
// its decoder gives.
PlannedSource OpenSource(const Options &options, std::unique_ptr<FileInputIo> io, ProgressReporter &progress) {
    PlannedSource opened;
    if (IsMidiPath(options.input)) {
        auto midi = std::make_unique<MidiSource>(std::move(io), options.input);
        opened.plan = PlanOutput(options, MidiSource::PlanningTraits());
        midi->Prepare(opened.plan, &progress);
        opened.source = std::move(midi);
        return opened;
    }
    opened.source = std::make_unique<DecodedSource>(std::move(io), options.input);
    const PcmSource &source = *opened.source;
    opened.plan = PlanOutput(options, {source.SampleRate(), source.Channels(), source.BitRate()});
    return opened;
}

std::unique_ptr<PcmSink> OpenSink(const OutputPlan &plan, int outputFd) {
    switch (plan.kind) {
    case OutputKind::AmrNb:
        return std::make_unique<AmrSink>(plan.bitRate, outputFd);
    case OutputKind::Midi:
        return std::make_unique<MidiSink>(plan.sampleRate, outputFd);
    case OutputKind::Raw:
        return std::make_unique<RawSink>(plan, outputFd, 0);
    case OutputKind::Encoded:
        break;
    }
    return std::make_unique<EncoderSink>(plan, outputFd);
}

// Takes 8000 Hz mono samples and forgets them.
class DiscardSink : public PcmSink {
public:
    AVSampleFormat SampleFormat() const override { return AV_SAMPLE_FMT_S16; }
    int SampleRate() const override { return 8000; }
    const AVChannelLayout &Layout() const override { return layout; }
    int FrameSize() const override { return 160; }
    void Write(AVFrame &) override {}
    void Finish() override {}
    int64_t BytesWritten() const override { return 0; }

private:
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
};

// A player's sound: the MP3 decoded as the player would, from the exact
// start sample asked for, as raw samples onto the descriptor.
void WriteRawSamples(const Options &options, std::unique_ptr<InputIo> io, int fd, ProgressReporter &progress) {
    Mp3Source source(std::move(io), options.input);
    const OutputPlan plan = PlanOutput(options, {source.SampleRate(), source.Channels(), source.BitRate()});
    source.SetOutputChannels(plan.channels);
    const auto outStart = static_cast<int64_t>(std::llround(options.startSeconds * plan.sampleRate));
    RawSink sink(plan, fd, source.StartAt(outStart, plan.sampleRate));
    // A start at the end rightly gives no samples.
    if (outStart > 0 && source.NothingLeft())
        return;
    RunPipeline(source, sink, &progress);
}

} // namespace

void Transcode(const Options &options, std::unique_ptr<FileInputIo> input, int outputFd) {
    // Up to here the process has one thread. The others all start through
    // StartJobThread, from here on: the progress printer now, the decoding
    // half of the pipeline in RunPipeline. The test pace is read here, once.
    ProgressReporter progress(ParseTestPace(std::getenv(kTestPaceVariable)));
    if (WritesToStandardOutput(options)) {
        WriteRawSamples(options, std::move(input), outputFd, progress);
        progress.Finish();
        return;
    }
    PlannedSource opened = OpenSource(options, std::move(input), progress);

    std::unique_ptr<PcmSink> sink = OpenSink(opened.plan, outputFd);
    RunPipeline(*opened.source, *sink, &progress);
    sink.reset();
    // The output is complete: no progress line after this point.
    progress.Finish();
}

int64_t DecodeFromMemory(const uint8_t *data, size_t size) {
    try {
        DecodedSource source(std::make_unique<MemoryInputIo>(data, size), "input");
        DiscardSink sink;
        return RunPipeline(source, sink, nullptr);
    } catch (const TranscodeError &) {
        return -1;
    }
}

} // namespace transcoder
