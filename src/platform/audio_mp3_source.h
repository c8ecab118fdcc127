#pragma once
// One MP3 file decoded with libmpg123 and converted to the output device's
// format (32-bit float, the device's rate and channel count) by an
// SDL_AudioStream, whose band-limited resampler changes the rate without
// the aliasing of a plain interpolation. Not thread-safe: its owner
// serialises every call.

#include <SDL2/SDL_audio.h>

#include <memory>
#include <vector>

struct mpg123_handle_struct;

namespace platform {

class AudioMp3Source {
public:
    // Opens path (a NUL-terminated local path) and reads its first frame's
    // format. Answers null when the file cannot be opened or holds no MP3.
    static std::unique_ptr<AudioMp3Source> Open(const char *path, int outRate, int outChannels);
    ~AudioMp3Source();
    AudioMp3Source(const AudioMp3Source &) = delete;
    AudioMp3Source &operator=(const AudioMp3Source &) = delete;

    // Adds up to frames output frames (interleaved) to mix and answers how
    // many it added; fewer than asked means the file has ended.
    int MixInto(float *mix, int frames);
    // Back to the first sample.
    bool Rewind();

private:
    AudioMp3Source(mpg123_handle_struct *decoder, int outRate, int outChannels);
    bool StartConverter(long rate, int channels, int encoding);
    // Decodes one block into the converter; false once nothing more comes.
    bool DecodeBlock();
    void AddToMix(const float *samples, int frames, float *mix) const;

    mpg123_handle_struct *decoder;
    SDL_AudioStream *converter = nullptr;
    const int outRate;
    const int outChannels;
    long sourceRate = 0;
    int sourceChannels = 0;
    int sourceEncoding = 0;
    bool decoderDone = false;
    // Output of a converter replaced by a mid-file format change, not yet played.
    std::vector<float> carry;
    size_t carryPos = 0;
    std::vector<unsigned char> decoded;
    std::vector<float> converted;
};

} // namespace platform
