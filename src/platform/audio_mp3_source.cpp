// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_mp3_source.h"

#include "platform/posix_io.h"

#include <mpg123.h>
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

// call_once lets several first calls of Open meet here: one runs mpg123_init and the others wait
// until it has finished.
void InitDecoderLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

std::unique_ptr<AudioMp3Source> AudioMp3Source::Open(const char *path, int outRate, int outChannels) {
    InitDecoderLibrary();
    mpg123_handle *decoder = mpg123_new(nullptr, nullptr);
    if (!decoder)
        return nullptr;
    // From here source owns the decoder, and later the descriptor too, so each early return below
    // releases both through the destructor.
    std::unique_ptr<AudioMp3Source> source(new AudioMp3Source(decoder, outRate, outChannels));
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every rate and channel count, always as float samples.
    mpg123_format_none(decoder);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    // Our own reader: the library's takes a read cut short by a signal
    // (EINTR) for an error, and may take a failed read for the end.
    mpg123_replace_reader_handle(decoder, ReadFor, SeekFor, nullptr);
    source->reader.fd = RetryOnInterrupt([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
    if (source->reader.fd < 0)
        return nullptr;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // The decoder keeps the address of reader, which stays valid because the object lives on the
    // heap and cannot be copied. The error is tested even after both calls succeed, since a failed
    // read may have looked like the end of the file.
    if (mpg123_open_handle(decoder, &source->reader) != MPG123_OK ||
        mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK || source->reader.error != 0 ||
        !source->SetSourceFormat(rate, channels))
        return nullptr;
    return source;
}

ssize_t AudioMp3Source::ReadFor(void *handle, void *buffer, size_t size) {
    auto *file = static_cast<Reader *>(handle);
    // A result of 0 is the end of the file and leaves error alone, so a nonzero error means a real
    // failure.
    const ssize_t got = ReadRetrying(file->fd, buffer, size);
    if (got < 0)
        file->error = errno;
    return got;
}

off_t AudioMp3Source::SeekFor(void *handle, off_t offset, int whence) {
    auto *file = static_cast<Reader *>(handle);
    const off_t at = ::lseek(file->fd, offset, whence);
    if (at < 0)
        file->error = errno;
    return at;
}

AudioMp3Source::AudioMp3Source(mpg123_handle *opened, int rate, int channels)
    : decoder(opened), outRate(rate), outChannels(channels) {}

// The decoder goes before the descriptor it reads through. It was given no cleanup function for
// its handle, so the descriptor has to be closed here; it is still -1 when opening the file
// failed.
AudioMp3Source::~AudioMp3Source() {
    swr_free(&resampler);
    mpg123_close(decoder);
    mpg123_delete(decoder);
    if (reader.fd >= 0)
        ::close(reader.fd);
}

bool AudioMp3Source::SetSourceFormat(long rate, int channels) {
    if (rate <= 0 || (channels != 1 && channels != 2))
        return false;
    // A format change inside the file: what the old resampler still holds
    // plays before the new format's samples.
    DrainResampler();
    swr_free(&resampler);
    // Set only after the drain above, because AppendFrames uses sourceChannels to split up the
    // samples the old resampler gives back.
    sourceRate = rate;
    sourceChannels = channels;
    // A null resampler is how Convert knows to pass samples straight on.
    if (rate == outRate)
        return true;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // Both sides have the file's channel layout, so only the rate changes here; AppendFrames maps
    // the channels afterwards.
    const int result = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, outRate, &layout, AV_SAMPLE_FMT_FLT,
                                           static_cast<int>(rate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (result < 0 || swr_init(resampler) < 0) {
        swr_free(&resampler);
        return false;
    }
    return true;
}

void AudioMp3Source::AppendFrames(const float *samples, int frames) {
    // The buffer starts over only when all of it has been played, which keeps its memory for the
    // next block. pendingPos counts floats, not frames.
    if (pendingPos == pending.size()) {
        pending.clear();
        pendingPos = 0;
    }
    if (sourceChannels == outChannels) {
        pending.insert(pending.end(), samples, samples + static_cast<ptrdiff_t>(frames) * outChannels);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        // Mono to every output channel; stereo to mono as the mean.
        const float value =
            sourceChannels == 1 ? samples[i] : 0.5f * (samples[2 * ptrdiff_t{i}] + samples[2 * ptrdiff_t{i} + 1]);
        pending.insert(pending.end(), static_cast<size_t>(outChannels), value);
    }
}

void AudioMp3Source::Convert(const float *input, int frames) {
    if (!resampler) {
        if (input)
            AppendFrames(input, frames);
        return;
    }
    // An upper bound that includes what the resampler still holds. For 1152 frames from 44100 to
    // 48000 Hz about 1254 come out, and only the number swr_convert reports is appended.
    const int room = swr_get_out_samples(resampler, input ? frames : 0);
    if (room <= 0)
        return;
    resampled.resize(static_cast<size_t>(room) * static_cast<size_t>(sourceChannels));
    uint8_t *out = reinterpret_cast<uint8_t *>(resampled.data());
    const uint8_t *in = reinterpret_cast<const uint8_t *>(input);
    const int made = swr_convert(resampler, &out, room, input ? &in : nullptr, input ? frames : 0);
    if (made > 0)
        AppendFrames(resampled.data(), made);
}

void AudioMp3Source::DrainResampler() {
    if (resampler)
        Convert(nullptr, 0);
}

bool AudioMp3Source::DecodeBlock() {
    decoded.resize(mpg123_outblock(decoder));
    size_t done = 0;
    const int result = mpg123_read(decoder, decoded.data(), decoded.size(), &done);
    // Tested before result, because the decoder may report a failed read as an ordinary end.
    if (reader.error != 0) {
        readFailed = true;
        return false;
    }
    if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        mpg123_getformat(decoder, &rate, &channels, &encoding);
        // A report of the format already in use keeps the resampler and its filter state.
        if ((rate != sourceRate || channels != sourceChannels) && !SetSourceFormat(rate, channels))
            return false;
    } else if (result != MPG123_OK && result != MPG123_DONE) {
        return false; // a damaged file ends where the damage begins
    }
    // done counts bytes: 9216 bytes of stereo floats are 9216 / 8 = 1152 frames.
    const int frames = static_cast<int>(done / (sizeof(float) * static_cast<size_t>(sourceChannels)));
    if (frames > 0)
        Convert(reinterpret_cast<const float *>(decoded.data()), frames);
    // The last samples can arrive together with MPG123_DONE, so they are converted first, and a
    // caller must still play what is pending after a false.
    return result != MPG123_DONE;
}

// Alternates between playing pending frames and decoding more. With 1024 frames asked and 300
// pending, it adds 300, decodes a block of, say, 1152, adds 724 and leaves 428 for the next call.
// Samples are added to mix, so several sources can share one buffer that the caller has cleared.
int AudioMp3Source::MixInto(float *mix, int frames) {
    int produced = 0;
    while (produced < frames) {
        const int available = static_cast<int>((pending.size() - pendingPos) / static_cast<size_t>(outChannels));
        if (available > 0) {
            const int take = std::min(frames - produced, available);
            const float *from = pending.data() + pendingPos;
            float *to = mix + static_cast<ptrdiff_t>(produced) * outChannels;
            for (int i = 0; i < take * outChannels; ++i)
                to[i] += from[i];
            pendingPos += static_cast<size_t>(take) * static_cast<size_t>(outChannels);
            produced += take;
            continue;
        }
        if (decoderDone)
            break;
        // After the last block the loop goes round again, so that the drained tail is played
        // before decoderDone ends it.
        if (!DecodeBlock()) {
            decoderDone = true;
            DrainResampler();
        }
    }
    return produced;
}

bool AudioMp3Source::Prime() {
    // A source with frames waiting, such as one resumed after a pause, decodes nothing here. A
    // file that merely ends or is damaged still answers true.
    if (pendingPos == pending.size() && !decoderDone && !DecodeBlock()) {
        decoderDone = true;
        DrainResampler();
    }
    return !readFailed;
}

bool AudioMp3Source::Rewind() {
    // Cleared before the seek, which may set it again through SeekFor; an old error left here
    // would end the next DecodeBlock at once.
    reader.error = 0;
    if (mpg123_seek(decoder, 0, SEEK_SET) < 0)
        return false;
    // A fresh resampler: nothing of the old position's filter state remains.
    swr_free(&resampler);
    pending.clear();
    pendingPos = 0;
    decoderDone = false;
    readFailed = false;
    // The resampler is already null, so the drain inside this call puts no old sound into the
    // emptied pending.
    return SetSourceFormat(sourceRate, sourceChannels);
}

} // namespace platform
