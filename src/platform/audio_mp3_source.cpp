#include "platform/audio_mp3_source.h"

#include <mpg123.h>

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

void InitDecoderLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

SDL_AudioFormat SdlFormat(int mpg123Encoding) {
    return mpg123Encoding == MPG123_ENC_FLOAT_32 ? AUDIO_F32SYS : AUDIO_S16SYS;
}

} // namespace

std::unique_ptr<AudioMp3Source> AudioMp3Source::Open(const char *path, int outRate, int outChannels) {
    InitDecoderLibrary();
    int error = MPG123_OK;
    mpg123_handle *decoder = mpg123_new(nullptr, &error);
    if (!decoder)
        return nullptr;
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every rate and channel count, as float samples: the converter takes
    // them from there, so nothing is clipped or resampled twice.
    mpg123_format_none(decoder);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        if (mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }

    std::unique_ptr<AudioMp3Source> source(new AudioMp3Source(decoder, outRate, outChannels));
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(decoder, path) != MPG123_OK || mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK ||
        !source->StartConverter(rate, channels, encoding))
        return nullptr;
    return source;
}

AudioMp3Source::AudioMp3Source(mpg123_handle *decoder, int outRate, int outChannels)
    : decoder(decoder), outRate(outRate), outChannels(outChannels) {}

AudioMp3Source::~AudioMp3Source() {
    if (converter)
        SDL_FreeAudioStream(converter);
    mpg123_close(decoder);
    mpg123_delete(decoder);
}

bool AudioMp3Source::StartConverter(long rate, int channels, int encoding) {
    if (rate <= 0 || channels <= 0 || (encoding != MPG123_ENC_FLOAT_32 && encoding != MPG123_ENC_SIGNED_16))
        return false;
    if (converter) {
        // A format change inside the file: what the old converter still holds
        // plays before the new format's samples.
        SDL_AudioStreamFlush(converter);
        const int bytes = SDL_AudioStreamAvailable(converter);
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(carryPos));
        carryPos = 0;
        const size_t old = carry.size();
        carry.resize(old + static_cast<size_t>(bytes) / sizeof(float));
        SDL_AudioStreamGet(converter, carry.data() + old, bytes);
        SDL_FreeAudioStream(converter);
        converter = nullptr;
    }
    converter = SDL_NewAudioStream(SdlFormat(encoding), static_cast<Uint8>(channels), static_cast<int>(rate),
                                   AUDIO_F32SYS, static_cast<Uint8>(outChannels), outRate);
    sourceRate = rate;
    sourceChannels = channels;
    sourceEncoding = encoding;
    return converter != nullptr;
}

bool AudioMp3Source::DecodeBlock() {
    decoded.resize(mpg123_outblock(decoder));
    size_t done = 0;
    const int result = mpg123_read(decoder, decoded.data(), decoded.size(), &done);
    if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        mpg123_getformat(decoder, &rate, &channels, &encoding);
        if ((rate != sourceRate || channels != sourceChannels || encoding != sourceEncoding) &&
            !StartConverter(rate, channels, encoding))
            return false;
    } else if (result != MPG123_OK && result != MPG123_DONE) {
        return false; // a damaged file ends where the damage begins
    }
    if (done > 0 && SDL_AudioStreamPut(converter, decoded.data(), static_cast<int>(done)) != 0)
        return false;
    return result != MPG123_DONE;
}

void AudioMp3Source::AddToMix(const float *samples, int frames, float *mix) const {
    const int count = frames * outChannels;
    for (int i = 0; i < count; ++i)
        mix[i] += samples[i];
}

int AudioMp3Source::MixInto(float *mix, int frames) {
    int produced = 0;
    while (produced < frames) {
        if (carryPos < carry.size()) {
            const int take = std::min<int>(frames - produced, static_cast<int>((carry.size() - carryPos) / outChannels));
            AddToMix(carry.data() + carryPos, take, mix + produced * outChannels);
            carryPos += static_cast<size_t>(take * outChannels);
            produced += take;
            if (carryPos >= carry.size()) {
                carry.clear();
                carryPos = 0;
            }
            continue;
        }
        const int frameBytes = static_cast<int>(sizeof(float)) * outChannels;
        const int available = SDL_AudioStreamAvailable(converter) / frameBytes;
        if (available > 0) {
            const int want = std::min(frames - produced, available);
            converted.resize(static_cast<size_t>(want * outChannels));
            const int got = SDL_AudioStreamGet(converter, converted.data(), want * frameBytes) / frameBytes;
            if (got <= 0)
                break;
            AddToMix(converted.data(), got, mix + produced * outChannels);
            produced += got;
            continue;
        }
        if (decoderDone)
            break;
        if (!DecodeBlock()) {
            decoderDone = true;
            SDL_AudioStreamFlush(converter);
        }
    }
    return produced;
}

bool AudioMp3Source::Rewind() {
    if (mpg123_seek(decoder, 0, SEEK_SET) < 0)
        return false;
    SDL_AudioStreamClear(converter);
    carry.clear();
    carryPos = 0;
    decoderDone = false;
    return true;
}

} // namespace platform
