// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PCM from an MP3 input decoded by libmpg123, for raw sample output: the
// player's sound, so that a file sounds the same whichever program decodes
// it. Reads through the input's own AVIOContext (input_io.h). Frames are
// interleaved float at the file's rate, with the channel count the output
// asks for (mono sent to both channels, stereo to mono as the mean), so that
// the pipeline only resamples.

#include "input_io.h"
#include "pcm_source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct mpg123_handle_struct;

namespace transcoder {

class Mp3Source : public PcmSource {
public:
    // Opens the input and reads its first frame's format; throws
    // TranscodeError when it holds no MP3 audio.
    Mp3Source(std::unique_ptr<InputIo> io, const std::string &name);
    ~Mp3Source() override;
    Mp3Source(const Mp3Source &) = delete;
    Mp3Source &operator=(const Mp3Source &) = delete;

    // The channel count of the frames handed out (1 or 2); the file's own until set.
    void SetOutputChannels(int channels);
    // Makes the audio begin so that, converted to outRate, it starts exactly
    // at output sample outStart, as if decoded from the beginning. Answers
    // how many converted samples to drop before that one: the source starts
    // some frames earlier, so that the decoder has all the data the target
    // frame refers back to, at a sample that lies on the output's sample
    // grid, so that the resampler works at the same phase as from the
    // beginning and has settled by then.
    int64_t StartAt(int64_t outStart, int outRate);
    // True when nothing is left from the start on (a start at or past the end).
    bool NothingLeft();

    const AVFrame *Next() override;
    int SampleRate() const override { return static_cast<int>(rate); }
    int Channels() const override { return fileChannels; }
    int64_t BitRate() const override { return bitRate; }
    double PartDone() const override;

private:
    static ssize_t ReadFor(void *self, void *buffer, size_t size);
    static off_t SeekFor(void *self, off_t offset, int whence);
    void ThrowIfReadFailed() const;
    // Fills frame from the decoded block; false when it holds no samples.
    bool FillFrame(const float *samples, size_t count);

    std::unique_ptr<InputIo> io;
    std::string name;
    mpg123_handle_struct *decoder = nullptr;
    long rate = 0;
    int fileChannels = 0;
    int outChannels = 0;
    int64_t bitRate = 0;
    int readError = 0;
    bool done = false;
    bool havePending = false; // frame holds samples decoded ahead, not yet handed out
    std::vector<unsigned char> block;
    FramePtr frame;
};

} // namespace transcoder
