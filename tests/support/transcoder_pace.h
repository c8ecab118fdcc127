// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transcoder's test pace (SIBRELO_TEST_PACE, tools/transcoder/progress.h):
// a job held to it makes no more than that many seconds of audio per second,
// so a job's length is a property of its input, not of the machine. The
// tests that need a job to run for a while, to print progress, to be seen
// running or to be stopped mid-run, give it a short input and a pace.

#include <QByteArray>
#include <QProcessEnvironment>

// The variable's name, as the transcoder reads it.
inline constexpr char kTestPaceVariable[] = "SIBRELO_TEST_PACE";

// The pace of the tests' jobs that run to their end: far below what a slow
// machine does. The slowest kind of job, a busy MIDI performance rendered at
// 44.1 kHz and encoded as MP3, makes about 27 seconds of audio per second on
// a quick machine; one ten times slower still keeps this pace.
inline constexpr double kTestPace = 2.0;
// The pace of the jobs a test stops while they run: real time, the slowest
// the transcoder takes, so the job lasts as long as its audio.
inline constexpr double kRealTimePace = 1.0;

// The length the tests give a job that must run for a while. At kTestPace
// it prints status lines for seven seconds (one each 400 ms while more than
// 2.5 s of it look left) and ends half-way between two ticks of a
// once-a-second poll that began at its launch; at real time it runs far
// longer than a test takes to stop it.
inline constexpr double kPacedJobSeconds = 9.5;
// The seconds of audio of such a job.
inline constexpr double kPacedAudioSeconds = kPacedJobSeconds * kTestPace;

// This process's environment with the pace set, for a transcoder (or a
// window) started as a child of the test.
QProcessEnvironment PacedEnvironment(double pace = kTestPace);

// Sets the pace in this process's environment for its lifetime, so every
// transcoder a window in this process starts takes it; restores the earlier
// value afterwards.
class ScopedTestPace {
public:
    explicit ScopedTestPace(double pace = kTestPace);
    ~ScopedTestPace();
    ScopedTestPace(const ScopedTestPace &) = delete;
    ScopedTestPace &operator=(const ScopedTestPace &) = delete;

private:
    bool wasSet;
    QByteArray earlier;
};
