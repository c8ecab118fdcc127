// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFmpeg's progress text on stderr:
//   size=      42kB time=00:00:05.12 bitrate=  67.2kbits/s speed= 412x
// A background thread prints the current state at least twice a second, so
// the text keeps coming also while one long step (rendering MIDI, finding a
// melody) runs; lines are separated by "\r" and the last ends with "\n".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace transcoder {

// True while a status line ended with "\r" is the last thing on stderr, so
// that a message printed next should begin on a new line.
bool ProgressLineOpen();

// One status line without its separator.
std::string FormatProgressLine(int64_t bytes, double seconds, double elapsedSeconds);

class ProgressReporter {
public:
    ProgressReporter();
    ~ProgressReporter(); // stops the thread without a final line

    // Set by the converting thread as it goes.
    void SetOutputRate(int sampleRate) { rate.store(sampleRate); }
    void SetSamples(int64_t count) { samples.store(count); }
    void SetBytes(int64_t count) { bytes.store(count); }

    // Stops the thread and prints the final line with the output's size, then "\n".
    void Finish(int64_t finalBytes);

private:
    void Run();
    void Stop();
    void Print(const char *separator);

    std::atomic<int> rate{0};
    std::atomic<int64_t> samples{0};
    std::atomic<int64_t> bytes{0};
    const std::chrono::steady_clock::time_point started;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

} // namespace transcoder
