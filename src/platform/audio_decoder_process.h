// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One decoded copy's sound, decoded by a confined child process (the
// transcoder in its raw sample mode: -ss START -i COPY -f f32le -ar RATE -ac
// CHANNELS -) and read from a pipe. The window never opens the copy: it
// takes interleaved float samples at the device's rate and layout and checks
// nothing but their count. The decoder runs ahead of playback by no more
// than the pipe holds, so a paused stream leaves it waiting on a full pipe,
// and whatever it writes, the window holds at most one pipe's worth.
//
// Not thread-safe: its owner serialises every call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AudioDecoderProcess {
public:
    // Starts decoder on path (a NUL-terminated local path) from its first
    // sample and waits for the first samples. Answers null when no decoder
    // starts or it ends, or stays silent, before a whole frame comes.
    static std::unique_ptr<AudioDecoderProcess> Open(const std::string &decoder, const char *path, int outRate,
                                                     int outChannels);
    ~AudioDecoderProcess();
    AudioDecoderProcess(const AudioDecoderProcess &) = delete;
    AudioDecoderProcess &operator=(const AudioDecoderProcess &) = delete;

    // Adds the frames waiting in the pipe, up to frames, to mix (interleaved)
    // and answers how many it added; none waiting is silence, not the end.
    int MixInto(float *mix, int frames);
    // True once the decoder's output has ended (or has gone on past any
    // recording's length).
    bool Ended() const;
    // True once the decoder ended without finishing its work (it failed or
    // was killed): the sound stopped early. Reaps an ended decoder.
    bool ReadFailed();
    // Back to the first sample: a new decoder from there.
    bool Rewind();
    // Makes sure a decoder runs from the current position (after Suspend),
    // so that a copy that no longer decodes fails the play itself.
    bool Prime();
    // Ends the decoder and keeps the position: the next Prime starts a new
    // one there. No process is left while the stream cannot play.
    void Suspend();
    // Reaps a decoder whose output has ended, without waiting.
    void ReapIfEnded();
    // The running decoder's process id, 0 when none (for tests).
    int DecoderPid() const { return pid; }

private:
    AudioDecoderProcess(std::string decoder, std::string path, int outRate, int outChannels);
    // Starts a decoder at position and waits for its first frame or its end.
    bool Start();
    // Ends the decoder (closing the pipe first, so a writer blocked on it
    // returns) and reaps it; records whether it had finished its work.
    void Stop();
    // Reads what waits in the pipe until buffer holds wanted bytes; marks the end.
    void Fill(size_t wanted);
    bool Reap(bool wait);

    const std::string decoder;
    const std::string path;
    const int outRate;
    const int outChannels;
    const size_t frameBytes;
    int pid = 0;
    int pipe = -1;
    bool eof = false;       // the decoder's output has ended
    bool suspended = false; // no decoder, to be started again at position
    bool failed = false;    // the ended decoder did not finish its work
    uint64_t position = 0;  // output frames mixed since the first sample
    uint64_t limit = 0;     // frames beyond which no recording goes on
    // Bytes read and not yet mixed; whole frames are taken from the front.
    std::vector<unsigned char> buffer;
    size_t buffered = 0;
};

} // namespace platform
