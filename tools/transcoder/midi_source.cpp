// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi_source.h"

#include "transcode_error.h"

#include <algorithm>

namespace transcoder {
namespace {
// Sample frames (one sample per channel) handed out in each AVFrame.
constexpr long kSampleFramesPerAVFrame = 4096;

// The synthesizer's full sound, which every output but a narrow-band one
// is made from.
constexpr int kFullRate = 44100;
constexpr int kFullChannels = 2;
// An output at up to half this rate (AMR's 8 kHz) is rendered at this rate
// instead, in the output's own channel count: the synthesizer's cost grows
// with its rate, while this one still holds the output's whole band, and
// the resampler's band-limiting filter takes it down to the output's rate.
// Against the full-rate sound on an ensemble with high notes (the MIDI
// transcoder test), the AMR's spectrogram keeps a likeness of 0.944 (the
// full rate itself gives 0.978); at 16 kHz it falls to 0.920 and at
// 11.025 kHz to 0.919.
constexpr int kNarrowBandRate = 22050;

struct RenderFormat {
    int rate;
    int channels;
};

RenderFormat RenderFormatFor(const OutputPlan &plan) {
    if (plan.sampleRate > 0 && 2 * plan.sampleRate <= kNarrowBandRate && (plan.channels == 1 || plan.channels == 2))
        return {kNarrowBandRate, plan.channels};
    return {kFullRate, kFullChannels};
}

// Runs a step of the MIDI performance; its failure is reported with the file's path.
template <typename Step>
auto ForFile(const std::string &path, Step step) {
    try {
        return step();
    } catch (const TranscodeError &error) {
        const std::string reason = error.what();
        throw TranscodeError(path + ": " + (reason.empty() ? "cannot render the MIDI file" : reason));
    }
}
} // namespace

SourceTraits MidiSource::PlanningTraits() {
    return {kFullRate, kFullChannels, int64_t{kFullRate} * kFullChannels * 16};
}

MidiSource::MidiSource(std::unique_ptr<FileInputIo> input, const std::string &file) : path(file), frame(MakeFrame()) {
    performance = ForFile(file, [&] { return midi::MidiPerformance::Open(input->Fd()); });
}

void MidiSource::Prepare(const OutputPlan &plan, ProgressReporter *progress) {
    const RenderFormat format = RenderFormatFor(plan);
    if (progress)
        progress->SetOutputRate(format.rate);
    // Rendering is a stage of its own, as long as the tempo map says (the
    // release tail may pass it a little).
    if (progress)
        progress->StartStage();
    const double expected = std::max(1.0, performance->Seconds() * format.rate);
    const auto measured = [progress, expected, rate = format.rate](int64_t frames) {
        if (!progress)
            return;
        progress->KeepPace(static_cast<double>(frames) / rate);
        progress->SetSamples(frames);
        progress->SetPartDone(std::min(1.0, static_cast<double>(frames) / expected));
    };
    ForFile(path, [&] { performance->Measure(format.rate, format.channels, measured); });
    samples.resize(static_cast<size_t>(kSampleFramesPerAVFrame) * static_cast<size_t>(format.channels));
}

double MidiSource::PartDone() const {
    const int64_t frames = performance->Frames();
    if (frames <= 0)
        return 0.0;
    return std::min(1.0, static_cast<double>(handedOut) / static_cast<double>(frames));
}

const AVFrame *MidiSource::Next() {
    const long count = ForFile(path, [&] { return performance->Render(samples.data(), kSampleFramesPerAVFrame); });
    if (count == 0)
        return nullptr;
    handedOut += count;
    av_frame_unref(frame.get());
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = SampleRate();
    av_channel_layout_default(&frame->ch_layout, Channels());
    frame->nb_samples = static_cast<int>(count);
    // The frame points into our buffer; only the pipeline's resampler reads it.
    frame->data[0] = reinterpret_cast<uint8_t *>(samples.data());
    frame->extended_data = frame->data;
    frame->linesize[0] = static_cast<int>(count * Channels() * static_cast<long>(sizeof(float)));
    return frame.get();
}

} // namespace transcoder
