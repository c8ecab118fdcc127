// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress.h"

#include "job_thread.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace transcoder {
namespace {
// Prints a conversion's progress to standard error from a thread of its own, and can hold a job to
// a test pace. The working side leaves samples, bytes and the part done in atomics; the reporter's
// thread wakes every 400 ms, estimates the time left and writes a line only when enough remains.
// StartStage resets the clock from which both the estimate and the pace count.
constexpr auto kInterval = std::chrono::milliseconds(400);
// How far back the recent speed looks: long enough to smooth a step's
// unevenness, short enough to follow a change of load within a line or two.
constexpr auto kRecentSpan = std::chrono::milliseconds(1000);
// Shared by the whole process: once set, by a written line or by SharedProgressLineMayBeOpen, it
// stays set.
std::atomic<bool> lineOpen{false};
} // namespace

bool ProgressLineOpen() { return lineOpen.load(); }

void SharedProgressLineMayBeOpen() { lineOpen.store(true); }

std::string FormatProgressLine(int64_t bytes, double seconds, double elapsedSeconds) {
    // Whole hundredths, rounded down, keep the fields consistent: 3725.5 s becomes 372550 and
    // prints as 01:02:05.50.
    const int64_t hundredths = static_cast<int64_t>(std::floor(seconds * 100.0));
    const int64_t hours = hundredths / 360000;
    const int minutes = static_cast<int>(hundredths / 6000 % 60);
    const int secs = static_cast<int>(hundredths / 100 % 60);
    const int fraction = static_cast<int>(hundredths % 100);
    char bitrate[32];
    if (seconds > 0.0)
        std::snprintf(bitrate, sizeof bitrate, "%6.1fkbits/s", static_cast<double>(bytes) * 8.0 / seconds / 1000.0);
    else
        std::snprintf(bitrate, sizeof bitrate, "N/A");
    char speed[32];
    if (elapsedSeconds > 0.0)
        std::snprintf(speed, sizeof speed, "%4.3gx", seconds / elapsedSeconds);
    else
        std::snprintf(speed, sizeof speed, "N/A");
    char line[160];
    std::snprintf(line, sizeof line, "%s%8.0fkB %s%02lld:%02d:%02d.%02d bitrate=%s speed=%s",
                  transcoder_contract::kSizeField, static_cast<double>(bytes) / 1024.0, transcoder_contract::kTimeField,
                  static_cast<long long>(hours), minutes, secs, fraction, bitrate, speed);
    return line;
}

bool WorthALine(double partDone, double elapsedSeconds, double recentPartPerSecond) {
    // The negated comparison also turns away NaN, and zero never reaches the division below.
    if (!(partDone > 0.0) || elapsedSeconds <= 0.0)
        return false;
    if (partDone >= 1.0)
        return false;
    // A quarter done after 10 s foretells 30 s more; a recent 0.05 per second foretells 15 s. The
    // smaller counts, so a job that has sped up falls quiet in time.
    double rest = elapsedSeconds * (1.0 - partDone) / partDone;
    if (recentPartPerSecond > 0.0)
        rest = std::min(rest, (1.0 - partDone) / recentPartPerSecond);
    return rest > kQuietEndSeconds;
}

double ParseTestPace(const char *value) {
    if (!value)
        return 0.0;
    const char *end = value + std::strlen(value);
    double pace = 0.0;
    const auto [ptr, ec] = std::from_chars(value, end, pace, std::chars_format::fixed);
    // The whole text must be the number: "2x" leaves ptr short of end and gives 0, no pace. The
    // negated range also rejects NaN.
    if (ec != std::errc() || ptr != end || !(pace >= kMinTestPace && pace <= kMaxTestPace))
        return 0.0;
    return pace;
}

ProgressReporter::ProgressReporter(double testPace)
    : stageStart(std::chrono::steady_clock::now().time_since_epoch().count()),
      started(std::chrono::steady_clock::now()), pace(testPace), thread(StartJobThread([this] { Run(); })) {}

void ProgressReporter::KeepPace(double seconds) const {
    if (pace <= 0.0 || !(seconds > 0.0))
        return;
    // A deadline on the steady clock from the stage's start, so a step that
    // ran late is made up by the next ones and the stage ends on time.
    const std::chrono::steady_clock::time_point stage{std::chrono::steady_clock::duration(stageStart.load())};
    // At pace 2, ten seconds of audio are due five seconds after the stage began.
    const auto due =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds / pace));
    std::this_thread::sleep_until(stage + due);
}

void ProgressReporter::StartStage() {
    partDone.store(0.0);
    stageStart.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

ProgressReporter::~ProgressReporter() { Stop(); }

void ProgressReporter::Stop() {
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so Run cannot miss the wake between testing the flag and going to
        // sleep.
        stopping = true;
    }
    wake.notify_all();
    // After Finish the thread is already joined, and the destructor's second Stop passes over
    // this.
    if (thread.joinable())
        thread.join();
}

void ProgressReporter::Run() {
    std::unique_lock lock(mutex);
    // wait_for answers false on a timeout, which prints a line, and true once stopping is set,
    // which ends the loop.
    while (!wake.wait_for(lock, kInterval, [this] { return stopping; }))
        PrintLine();
}

void ProgressReporter::PrintLine() {
    const auto now = std::chrono::steady_clock::now();
    const auto stage = stageStart.load();
    const double part = partDone.load();
    // A new stage starts its part from 0 again, so the old measurement is dropped; a speed of 0
    // leaves the estimate to the stage's average.
    if (stage != measuredStage) {
        measuredStage = stage;
        measureStart = now;
        measureStartPart = part;
        recentPartPerSecond = 0.0;
    } else if (now - measureStart >= kRecentSpan) {
        recentPartPerSecond = (part - measureStartPart) / std::chrono::duration<double>(now - measureStart).count();
        measureStart = now;
        measureStartPart = part;
    }
    // If a stage starts just after now was read, this is negative and WorthALine answers false.
    const std::chrono::steady_clock::duration inStage(now.time_since_epoch().count() - stage);
    if (!WorthALine(part, std::chrono::duration<double>(inStage).count(), recentPartPerSecond))
        return;
    // Counted from the reporter's creation, not the stage's start, so the printed speed includes
    // earlier stages.
    const double elapsed = std::chrono::duration<double>(now - started).count();
    const int sampleRate = rate.load();
    const double seconds = sampleRate > 0 ? static_cast<double>(samples.load()) / sampleRate : 0.0;
    const std::string text = FormatProgressLine(bytes.load(), seconds, elapsed) + transcoder_contract::kLineSeparator;
    // One write per line, so a reader never sees half a line from us.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    lineOpen.store(true);
}

void ProgressReporter::Finish() { Stop(); }

} // namespace transcoder
