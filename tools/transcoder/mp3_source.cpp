// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3_source.h"

#include "transcode_error.h"

#include <mpg123.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>

namespace transcoder {
namespace {

// Source samples decoded ahead of the output's first sample, and dropped:
// the decoder needs the frames before a seek target (its bit reservoir
// reaches back over several of them, more than libmpg123's own seek
// decodes), and when the rate changes the resampler's filter spans a few
// dozen samples on either side.
constexpr int64_t kDecoderLeadIn = int64_t{16} * 1152;
// Added only when the rates differ: a start at the file's own rate goes back 18432 samples, a
// resampled one 18688.
constexpr int64_t kResamplerLeadIn = 256;

// call_once makes a second thread wait until the library is set up, so constructors may run at the
// same time.
void InitDecoderLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

// Follows read(2): the byte count, 0 at the end, -1 on failure. The errno is kept in readError,
// because an exception must not pass through the C library; ThrowIfReadFailed raises it once the
// library call has returned.
ssize_t Mp3Source::ReadFor(void *opaque, void *buffer, size_t size) {
    auto *self = static_cast<Mp3Source *>(opaque);
    // The 1 MiB cap keeps the size within int; a short read is allowed.
    const int wanted = static_cast<int>(std::min<size_t>(size, 1 << 20));
    const int got = avio_read(self->io->Context(), static_cast<unsigned char *>(buffer), wanted);
    if (got == AVERROR_EOF || (got == 0 && avio_feof(self->io->Context())))
        return 0;
    // A failure noted by the input counts even when some bytes came with it. EIO stands in when a
    // negative result has no errno of its own.
    if (got < 0 || self->io->Failure() != 0) {
        self->readError = self->io->Failure() != 0 ? self->io->Failure() : EIO;
        return -1;
    }
    return got;
}

// Turns each origin into an absolute position, so SEEK_END with -128 in a 1000-byte input goes to
// 872, and answers the new position as lseek does.
off_t Mp3Source::SeekFor(void *opaque, off_t offset, int whence) {
    auto *self = static_cast<Mp3Source *>(opaque);
    AVIOContext *context = self->io->Context();
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += avio_tell(context);
    else if (whence == SEEK_END)
        target += self->io->Size();
    else if (whence != SEEK_SET)
        return -1;
    const int64_t at = avio_seek(context, target, SEEK_SET);
    if (at < 0 || self->io->Failure() != 0) {
        // A seek that is merely refused leaves readError alone, so it is not reported later as a
        // read error.
        if (self->io->Failure() != 0)
            self->readError = self->io->Failure();
        return -1;
    }
    return static_cast<off_t>(at);
}

Mp3Source::Mp3Source(std::unique_ptr<InputIo> input, const std::string &inputName)
    : io(std::move(input)), name(inputName), frame(transcoder::MakeFrame()) {
    InitDecoderLibrary();
    decoder = mpg123_new(nullptr, nullptr);
    if (!decoder)
        throw std::bad_alloc();
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every rate and channel count, always as float samples.
    mpg123_format_none(decoder);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    int encoding = 0;
    // The handle is this object, through which both callbacks reach io. Asking for the format
    // makes the library read up to the first frame, so rate and fileChannels are known before Next
    // runs.
    if (mpg123_replace_reader_handle(decoder, ReadFor, SeekFor, nullptr) != MPG123_OK ||
        mpg123_open_handle(decoder, this) != MPG123_OK ||
        mpg123_getformat(decoder, &rate, &fileChannels, &encoding) != MPG123_OK) {
        // Checked first, so that a failing disk is not reported as invalid data.
        ThrowIfReadFailed();
        throw TranscodeError(name + ": Invalid data found when processing input");
    }
    ThrowIfReadFailed();
    if (rate <= 0 || (fileChannels != 1 && fileChannels != 2))
        throw TranscodeError(name + ": Invalid data found when processing input");
    outChannels = fileChannels;
    mpg123_frameinfo info{};
    // The library counts in kbit/s: 128 becomes 128000. Without a positive value bitRate stays 0.
    if (mpg123_info(decoder, &info) == MPG123_OK && info.bitrate > 0)
        bitRate = int64_t{info.bitrate} * 1000;
}

// io is destroyed only after this body, so it still exists while the decoder closes.
Mp3Source::~Mp3Source() {
    mpg123_close(decoder);
    mpg123_delete(decoder);
}

void Mp3Source::ThrowIfReadFailed() const {
    if (readError != 0)
        throw TranscodeError(name + ": " + std::strerror(readError));
}

void Mp3Source::SetOutputChannels(int channels) { outChannels = std::clamp(channels, 1, 2); }

// Call it before NothingLeft or Next: a frame already decoded ahead is not discarded here and
// would still come out first.
int64_t Mp3Source::StartAt(int64_t outStart, int outRate) {
    if (outStart <= 0)
        return 0;
    // Source sample i and output sample o are the same instant when
    // i * outRate == o * rate: on the grid of every step-th source sample.
    const int64_t divisor = std::gcd(int64_t{rate}, int64_t{outRate});
    const int64_t step = rate / divisor;
    const int64_t outStep = outRate / divisor;
    const int64_t lead = kDecoderLeadIn + (rate == outRate ? 0 : kResamplerLeadIn);
    // Near the beginning the lead would reach below zero; the source then starts at 0 and all of
    // outStart is dropped.
    const int64_t wanted = std::max<int64_t>(0, outStart * rate / outRate - lead);
    // Rounding down only lengthens the lead. From 44100 to 48000 Hz, step is 147 and outStep 160;
    // for outStart 96000, wanted is 88200 - 18688 = 69512, first is 472 * 147 = 69384, and 96000 -
    // 472 * 160 = 20480 samples are dropped.
    const int64_t first = wanted / step * step;
    // libmpg123 seeks to the exact sample.
    if (mpg123_seek(decoder, static_cast<off_t>(first), SEEK_SET) < 0) {
        ThrowIfReadFailed();
        // Past the end: nothing is left to play.
        done = true;
        return 0;
    }
    ThrowIfReadFailed();
    return outStart - first / step * outStep;
}

// count is in floats over all channels. The old buffer is released and a new one allocated, so a
// frame from Next holds only until the next call.
bool Mp3Source::FillFrame(const float *samples, size_t count) {
    const int frames = static_cast<int>(count / static_cast<size_t>(fileChannels));
    if (frames <= 0)
        return false;
    av_frame_unref(frame.get());
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = static_cast<int>(rate);
    frame->nb_samples = frames;
    av_channel_layout_default(&frame->ch_layout, outChannels);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    auto *out = reinterpret_cast<float *>(frame->data[0]);
    if (fileChannels == outChannels) {
        std::copy(samples, samples + static_cast<ptrdiff_t>(frames) * outChannels, out);
        return true;
    }
    // Only mono to stereo and stereo to mono get here: 0.5 becomes 0.5 and 0.5, while 0.5 and 0.1
    // become 0.3.
    for (ptrdiff_t i = 0; i < frames; ++i) {
        const float value = fileChannels == 1 ? samples[i] : 0.5f * (samples[2 * i] + samples[2 * i + 1]);
        std::fill(out + i * outChannels, out + (i + 1) * outChannels, value);
    }
    return true;
}

// The only way to know is to decode a frame; it is kept for Next, so asking repeatedly loses no
// sound.
bool Mp3Source::NothingLeft() {
    if (!havePending && Next())
        havePending = true;
    return !havePending;
}

const AVFrame *Mp3Source::Next() {
    if (havePending) {
        havePending = false;
        return frame.get();
    }
    while (!done) {
        block.resize(mpg123_outblock(decoder));
        size_t got = 0;
        const int result = mpg123_read(decoder, block.data(), block.size(), &got);
        ThrowIfReadFailed();
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            long newRate = 0;
            int channels = 0;
            mpg123_getformat(decoder, &newRate, &channels, &encoding);
            if (newRate <= 0 || (channels != 1 && channels != 2)) {
                done = true;
                break;
            }
            rate = newRate;
            fileChannels = channels;
        } else if (result != MPG123_OK) {
            // The end, or damage: a damaged file ends where the damage begins.
            done = true;
        }
        // Runs even when done was just set, so samples decoded before the end are still handed
        // out. An empty block, as a format change may bring, sends the loop round again.
        if (FillFrame(reinterpret_cast<const float *>(block.data()), got / sizeof(float)))
            return frame.get();
    }
    return nullptr;
}

// Measured by bytes read, not by time played; 0 when the size is not known.
double Mp3Source::PartDone() const {
    const int64_t size = io->Size();
    const int64_t at = avio_tell(io->Context());
    return size > 0 && at >= 0 ? std::min(1.0, static_cast<double>(at) / static_cast<double>(size)) : 0.0;
}

} // namespace transcoder
