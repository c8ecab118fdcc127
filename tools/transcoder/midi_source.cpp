#include "midi_source.h"

#include "transcode_error.h"

namespace transcoder {
namespace {
constexpr long kFramesPerFrame = 4096;
}

MidiSource::MidiSource(const std::string &path, int sampleRate, int channels, ProgressReporter *progress)
    : path(path), frame(MakeFrame()) {
    std::string error;
    performance = midi::MidiPerformance::Open(path, sampleRate, channels, error);
    if (!performance)
        throw TranscodeError(path + ": " + (error.empty() ? "cannot render the MIDI file" : error));
    if (progress)
        progress->SetOutputRate(sampleRate);
    const auto measured = [progress](int64_t frames) {
        if (progress)
            progress->SetSamples(frames);
    };
    if (!performance->Measure(measured, error))
        throw TranscodeError(path + ": " + (error.empty() ? "cannot render the MIDI file" : error));
    if (performance->Frames() == 0)
        throw TranscodeError(path + ": the MIDI file holds no sound");
    samples.resize(static_cast<size_t>(kFramesPerFrame) * static_cast<size_t>(channels));
}

const AVFrame *MidiSource::Next() {
    std::string error;
    const long count = performance->Render(samples.data(), kFramesPerFrame, error);
    if (count < 0)
        throw TranscodeError(path + ": " + error);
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
