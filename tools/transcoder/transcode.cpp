// SPDX-License-Identifier: GPL-3.0-or-later
#include "transcode.h"

#include "amr_sink.h"
#include "decoded_source.h"
#include "encoder_sink.h"
#include "midi_sink.h"
#include "midi_source.h"
#include "output_plan.h"
#include "pipeline.h"
#include "progress.h"
#include "temp_output.h"
#include "transcode_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace transcoder {
namespace {

bool SamePath(const std::string &a, const std::string &b) {
    std::error_code ec;
    const auto first = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    if (ec)
        return a == b;
    const auto second = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    if (ec)
        return a == b;
    return first == second;
}

// Refuses an output that is the input itself, a folder or a device, and an
// existing file without -y; all before anything is written.
void CheckOutputTarget(const Options &options, const struct stat &input) {
    struct stat existing {};
    const bool exists = ::stat(options.output.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR)
        throw TranscodeError(options.output + ": " + std::strerror(errno));
    if ((exists && existing.st_dev == input.st_dev && existing.st_ino == input.st_ino) ||
        SamePath(options.input, options.output))
        throw TranscodeError(options.output + ": the output is the same file as the input");
    if (!exists)
        return;
    if (S_ISDIR(existing.st_mode))
        throw TranscodeError(options.output + ": Is a directory");
    if (!S_ISREG(existing.st_mode))
        throw TranscodeError(options.output + ": Not a regular file");
    // The file would be replaced, not written to: a file the user may not
    // write is refused, as other tools refuse it.
    if (::faccessat(AT_FDCWD, options.output.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
        throw TranscodeError(options.output + ": " + std::strerror(errno));
    if (!options.overwrite)
        throw TranscodeError("File '" + options.output + "' already exists (add -y to overwrite it)");
}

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
        io.reset();
        auto midi = std::make_unique<MidiSource>(options.input);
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

std::unique_ptr<PcmSink> OpenSink(const OutputPlan &plan, const TempOutput &temp) {
    switch (plan.kind) {
    case OutputKind::AmrNb:
        return std::make_unique<AmrSink>(plan.bitRate, temp.Fd());
    case OutputKind::Midi:
        return std::make_unique<MidiSink>(plan.sampleRate, temp.Fd());
    case OutputKind::Encoded:
        break;
    }
    return std::make_unique<EncoderSink>(plan, temp.Fd());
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

} // namespace

void Transcode(const Options &options) {
    std::unique_ptr<FileInputIo> io = OpenInputFile(options.input);
    CheckOutputTarget(options, io->Info());

    // Up to here the process has one thread. The others all start through
    // StartJobThread, from here on: the progress printer now, the decoding
    // half of the pipeline in RunPipeline. The test pace is read here, once.
    ProgressReporter progress(ParseTestPace(std::getenv(kTestPaceVariable)));
    PlannedSource opened = OpenSource(options, std::move(io), progress);

    TempOutput temp(options.output);
    std::unique_ptr<PcmSink> sink = OpenSink(opened.plan, temp);
    RunPipeline(*opened.source, *sink, &progress);
    sink.reset();
    // The output is complete: no progress line after this point.
    progress.Finish();
    temp.Commit();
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
