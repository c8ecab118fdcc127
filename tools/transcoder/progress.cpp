// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace transcoder {
namespace {
constexpr auto kInterval = std::chrono::milliseconds(400);
std::atomic<bool> lineOpen{false};
} // namespace

bool ProgressLineOpen() { return lineOpen.load(); }

std::string FormatProgressLine(int64_t bytes, double seconds, double elapsedSeconds) {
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
    std::snprintf(line, sizeof line, "size=%8.0fkB time=%02lld:%02d:%02d.%02d bitrate=%s speed=%s",
                  static_cast<double>(bytes) / 1024.0, static_cast<long long>(hours), minutes, secs, fraction, bitrate,
                  speed);
    return line;
}

ProgressReporter::ProgressReporter() : started(std::chrono::steady_clock::now()) {
    // The termination signals must reach the converting thread, whose
    // handler removes the temporary file; this thread never takes them.
    sigset_t set;
    sigset_t previous;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    thread = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ProgressReporter::~ProgressReporter() { Stop(); }

void ProgressReporter::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ProgressReporter::Run() {
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, kInterval, [this] { return stopping; }))
        Print("\r");
}

void ProgressReporter::Print(const char *separator) {
    const int sampleRate = rate.load();
    const double seconds = sampleRate > 0 ? static_cast<double>(samples.load()) / sampleRate : 0.0;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string text = FormatProgressLine(bytes.load(), seconds, elapsed) + separator;
    // One write per line, so a reader never sees half a line from us.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    lineOpen.store(separator[0] == '\r');
}

void ProgressReporter::Finish(int64_t finalBytes) {
    Stop();
    bytes.store(finalBytes);
    Print("\n");
}

} // namespace transcoder
