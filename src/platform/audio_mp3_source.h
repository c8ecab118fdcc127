// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One MP3 file decoded with libmpg123 into float samples and brought to the
// output device's rate by libswresample's band-limited resampler (files at
// the device's rate pass untouched); a mono file is sent to both channels.
// Not thread-safe: its owner serialises every call.

#include <memory>
#include <sys/types.h>
#include <vector>

struct mpg123_handle_struct;
struct SwrContext;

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
    // Decodes the first block ahead of play, so that a file that cannot be
    // read fails the play itself rather than ending its sound unheard.
    bool Prime();
    // True once a read of the file failed (not its end): the sound ended
    // early, and replaying it needs the file opened again.
    bool ReadFailed() const { return readFailed; }

private:
    AudioMp3Source(mpg123_handle_struct *decoder, int outRate, int outChannels);
    bool SetSourceFormat(long rate, int channels);
    // Decodes one block into pending; false once nothing more comes.
    bool DecodeBlock();
    // Resamples (when needed) and maps channels; a null input drains the resampler.
    void Convert(const float *input, int frames);
    void DrainResampler();
    void AppendFrames(const float *samples, int frames);

    // The file as the decoder reads it: a read that fails (not the file's
    // end) is remembered here, since the decoder itself may take it for the
    // end of the stream.
    struct Reader {
        int fd = -1;
        int error = 0;
    };
    static ssize_t ReadFor(void *reader, void *buffer, size_t size);
    static off_t SeekFor(void *reader, off_t offset, int whence);

    mpg123_handle_struct *decoder;
    Reader reader;
    SwrContext *resampler = nullptr;
    const int outRate;
    const int outChannels;
    long sourceRate = 0;
    int sourceChannels = 0;
    bool decoderDone = false;
    bool readFailed = false;
    // Converted output frames (interleaved) not yet played, from pendingPos on.
    std::vector<float> pending;
    size_t pendingPos = 0;
    std::vector<unsigned char> decoded;
    std::vector<float> resampled;
};

} // namespace platform
