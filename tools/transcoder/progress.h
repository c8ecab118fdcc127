// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFmpeg's progress text on stderr:
//   size=      42kB time=00:00:05.12 bitrate=  67.2kbits/s speed= 412x
// A background thread prints the current state at least twice a second, so
// the text keeps coming also while one long step (rendering MIDI, finding a
// melody) runs; lines are separated by "\r".
//
// The window reads this text once a second and judges a job only at a read
// that finds nothing waiting, so a line printed in the last second before
// the exit would hold the verdict back by a whole second. No line is
// printed, therefore, while the job looks to have less than kQuietEndSeconds
// left, none after the output is complete, and so none at all in a job
// shorter than that. What is left is judged by the current stage (rendering
// a MIDI performance, then converting): from the part of it done so far and
// the time that took.
//
// For tests only, the environment variable SIBRELO_TEST_PACE slows a job
// down to a pace of its own: each stage makes no more audio than that many
// seconds of it per second since the stage began. A test thus gets a job of
// a known length, on a quick machine as on a slow one, which prints its
// lines and goes quiet before its end as any slow job does. The variable
// only ever slows a job (to real time at most), and nothing else reads it;
// without it, as users run the program, every job goes at full speed.

#include "platform/transcoder_contract.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace transcoder {

// True while a status line ended with "\r" may be the last thing on stderr,
// so that a message printed next should begin on a new line.
bool ProgressLineOpen();
// Another process (the worker) has printed on the same stderr: its last
// line may be open.
void SharedProgressLineMayBeOpen();

// One status line without its separator.
std::string FormatProgressLine(int64_t bytes, double seconds, double elapsedSeconds);

// A job expected to end sooner than this prints no more lines (the window's
// tick and the reason for the figure: platform/transcoder_contract.h).
using transcoder_contract::kQuietEndSeconds;

// Whether a line may be printed elapsed seconds into a stage with the part
// of it done (0 to 1) so far: only while the rest takes longer than
// kQuietEndSeconds, both at the stage's average speed and, where known
// (above 0), at its speed over the last second or so, as part done per
// second. Nothing done yet tells nothing: no line.
bool WorthALine(double partDone, double elapsedSeconds, double recentPartPerSecond);

// The test pace's variable, and the paces it may name: seconds of audio per
// second, from real time up.
constexpr const char *kTestPaceVariable = "SIBRELO_TEST_PACE";
constexpr double kMinTestPace = 1.0;
constexpr double kMaxTestPace = 10000.0;

// The pace a value of the variable names: a plain decimal number from
// kMinTestPace to kMaxTestPace. 0 (full speed) for no value and for any
// other text.
double ParseTestPace(const char *value);

class ProgressReporter {
public:
    // testPace: seconds of audio per second each stage is held to; 0 for
    // full speed.
    explicit ProgressReporter(double testPace = 0.0);
    ~ProgressReporter(); // stops the thread
    ProgressReporter(const ProgressReporter &) = delete;
    ProgressReporter &operator=(const ProgressReporter &) = delete;

    // Set by the converting threads as they go: the output's time and size
    // for the text, and the part of the current stage done (0 to 1) for
    // when to print it.
    void SetOutputRate(int sampleRate) { rate.store(sampleRate); }
    void SetSamples(int64_t count) { samples.store(count); }
    void SetBytes(int64_t count) { bytes.store(count); }
    void SetPartDone(double part) { partDone.store(part); }
    // A stage of the job begins, with nothing of it done.
    void StartStage();
    // Called by a stage before it hands on its audio up to the given seconds
    // (of the stage's output): under a test pace, waits until the stage has
    // run long enough for them; returns at once at full speed.
    void KeepPace(double seconds) const;

    // Stops the thread once the output is complete: no line after it.
    void Finish();

private:
    void Run();
    void Stop();
    void PrintLine();

    std::atomic<int> rate{0};
    std::atomic<int64_t> samples{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<double> partDone{0.0};
    std::atomic<std::chrono::steady_clock::rep> stageStart; // since the clock's epoch
    // The reporting thread's own view of the recent speed: the part done at
    // the start of the current measure, and the speed the last one gave.
    std::chrono::steady_clock::rep measuredStage = 0;
    std::chrono::steady_clock::time_point measureStart;
    double measureStartPart = 0.0;
    double recentPartPerSecond = 0.0;
    const std::chrono::steady_clock::time_point started;
    const double pace;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

} // namespace transcoder
