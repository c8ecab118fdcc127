// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_decoder_process.h"

#include "platform/log_categories.h"
#include "platform/posix_io.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// How long a new decoder may take to its first samples (it starts, confines
// itself and reads the copy's first frames in a few tens of milliseconds):
// one that says nothing for this long is taken for one that hangs.
constexpr int kStartTimeoutMs = 5000;
// How long an ended decoder (its pipe closed) may take to exit, and one asked
// to end (SIGTERM) to go, before it is killed.
constexpr auto kExitWait = std::chrono::milliseconds(1000);
// The pipe holds about 0.7 s of 44.1 kHz stereo float: enough to ride out a
// decoder that the system schedules late, little enough to be no backlog.
constexpr int kPipeBytes = 256 * 1024;
// No recording plays longer; a decoder that goes on past it is ended.
constexpr uint64_t kMaxSeconds = uint64_t{24} * 3600;

// Exact start position as decimal seconds: enough digits that the decoder's
// rounding of seconds times the rate gives back the same frame.
std::string StartSeconds(uint64_t frame, int rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(frame) / rate);
    return text;
}

} // namespace

AudioDecoderProcess::AudioDecoderProcess(std::string program, std::string copy, int rate, int channels)
    : decoder(std::move(program)), path(std::move(copy)), outRate(rate), outChannels(channels),
      frameBytes(sizeof(float) * static_cast<size_t>(channels)), limit(kMaxSeconds * static_cast<uint64_t>(rate)) {}

std::unique_ptr<AudioDecoderProcess> AudioDecoderProcess::Open(const std::string &decoder, const char *path,
                                                               int outRate, int outChannels) {
    if (decoder.empty() || !path || outRate <= 0 || outChannels <= 0)
        return nullptr;
    std::unique_ptr<AudioDecoderProcess> source(new AudioDecoderProcess(decoder, path, outRate, outChannels));
    if (!source->Start())
        return nullptr;
    return source;
}

AudioDecoderProcess::~AudioDecoderProcess() { Stop(); }

bool AudioDecoderProcess::Start() {
    Stop();
    suspended = false;
    eof = false;
    buffered = 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const int nothing = RetryOnInterrupt([] { return ::open("/dev/null", O_RDWR | O_CLOEXEC); });
    // The write end stays blocking for the decoder; only our end never waits.
    ::fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);
    const bool nonBlocking = ::fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
    const std::vector<std::string> argv = {
        decoder, "-nostdin", "-ss", StartSeconds(position, outRate), "-i",  path,
        "-f",    "f32le",    "-ar", std::to_string(outRate),         "-ac", std::to_string(outChannels),
        "-"};
    // Progress text and the reason of a failure go nowhere: the window
    // takes nothing from a decoder but the count of its samples.
    const bool started = nothing >= 0 && nonBlocking && SpawnChild(argv, nothing, fds[1], nothing, pid);
    ::close(fds[1]);
    if (nothing >= 0)
        ::close(nothing);
    if (!started) {
        qCInfo(lcAudio, "the audio decoder %s did not start: %s", decoder.c_str(), std::strerror(errno));
        ::close(fds[0]);
        pid = 0;
        return false;
    }
    pipe = fds[0];

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (buffered < frameBytes && !eof) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{pipe, POLLIN, 0};
        if (RetryOnInterrupt([&] { return ::poll(&ready, 1, static_cast<int>(left.count())); }) < 0)
            break;
        Fill(frameBytes);
    }
    if (buffered >= frameBytes)
        return true;
    // Nothing came: a copy that no longer decodes, or a decoder that hangs.
    // A start at the very end of the sound is the one case that rightly
    // gives nothing.
    const bool finishedAtTheEnd = eof && position > 0 && !ReadFailed();
    if (!finishedAtTheEnd)
        Stop();
    return finishedAtTheEnd;
}

void AudioDecoderProcess::Fill(size_t wanted) {
    if (pipe < 0 || eof)
        return;
    if (buffer.size() < wanted)
        buffer.resize(wanted);
    while (buffered < wanted) {
        const ssize_t got = ReadRetrying(pipe, buffer.data() + buffered, wanted - buffered);
        if (got > 0) {
            buffered += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EAGAIN)
            return; // the decoder has not caught up: silence until it does
        // The end of its output (or a pipe that fails): a partial frame is dropped.
        eof = true;
        buffered -= buffered % frameBytes;
        return;
    }
}

int AudioDecoderProcess::MixInto(float *mix, int frames) {
    if (frames <= 0 || Ended())
        return 0;
    const uint64_t allowed = std::min<uint64_t>(static_cast<uint64_t>(frames), limit - position);
    Fill(static_cast<size_t>(allowed) * frameBytes);
    const size_t whole = std::min<size_t>(buffered / frameBytes, static_cast<size_t>(allowed));
    const float *from = reinterpret_cast<const float *>(buffer.data());
    const size_t samples = whole * static_cast<size_t>(outChannels);
    for (size_t i = 0; i < samples; ++i)
        mix[i] += from[i];
    const size_t used = whole * frameBytes;
    std::memmove(buffer.data(), buffer.data() + used, buffered - used);
    buffered -= used;
    position += whole;
    if (position >= limit)
        eof = true; // no recording goes on this long: the rest is not sound
    return static_cast<int>(whole);
}

bool AudioDecoderProcess::Ended() const { return eof && buffered < frameBytes; }

bool AudioDecoderProcess::Reap(bool wait) {
    if (pid == 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    int status = 0;
    for (;;) {
        const pid_t got = RetryOnInterrupt([&] { return ::waitpid(pid, &status, WNOHANG); });
        if (got == pid || (got < 0 && errno == ECHILD))
            break;
        if (!wait)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
            failed = true;
            pid = 0;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    pid = 0;
    return true;
}

void AudioDecoderProcess::Stop() {
    // Our end closes first: a decoder blocked on the full pipe then fails
    // its write and ends by itself.
    if (pipe >= 0) {
        ::close(pipe);
        pipe = -1;
    }
    if (pid != 0 && !Reap(false)) {
        ::kill(pid, SIGTERM);
        Reap(true);
    }
    failed = false;
}

bool AudioDecoderProcess::ReadFailed() {
    if (!eof)
        return false;
    if (pid != 0)
        Reap(true);
    return failed;
}

void AudioDecoderProcess::ReapIfEnded() {
    if (eof && pid != 0)
        Reap(false);
}

bool AudioDecoderProcess::Rewind() {
    position = 0;
    return Start();
}

bool AudioDecoderProcess::Prime() { return !suspended || Start(); }

void AudioDecoderProcess::Suspend() {
    if (Ended()) {
        static_cast<void>(ReadFailed()); // reaps it
        return;
    }
    Stop();
    buffered = 0;
    eof = false;
    suspended = true;
}

} // namespace platform
