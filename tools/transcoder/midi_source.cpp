#include "midi_source.h"

#include "transcode_error.h"

namespace transcoder {
namespace {
constexpr long kFramesPerFrame = 4096;

// Runs a step of the MIDI performance; its failure is reported with the file's path.
template <typename Step> auto ForFile(const std::string &path, Step step) {
    try {
        return step();
    } catch (const TranscodeError &error) {
        const std::string reason = error.what();
        throw TranscodeError(path + ": " + (reason.empty() ? "cannot render the MIDI file" : reason));
    }
}
} // namespace

MidiSource::MidiSource(const std::string &path, int sampleRate, int channels, ProgressReporter *progress)
    : path(path), frame(MakeFrame()) {
    performance = ForFile(path, [&] { return midi::MidiPerformance::Open(path, sampleRate, channels); });
    if (progress)
        progress->SetOutputRate(sampleRate);
    const auto measured = [progress](int64_t frames) {
        if (progress)
            progress->SetSamples(frames);
    };
    ForFile(path, [&] { performance->Measure(measured); });
    if (performance->Frames() == 0)
        throw TranscodeError(path + ": the MIDI file holds no sound");
    samples.resize(static_cast<size_t>(kFramesPerFrame) * static_cast<size_t>(channels));
}

const AVFrame *MidiSource::Next() {
    const long count = ForFile(path, [&] { return performance->Render(samples.data(), kFramesPerFrame); });
    if (count == 0)
        return nullptr;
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
