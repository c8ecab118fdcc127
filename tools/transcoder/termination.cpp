// SPDX-License-Identifier: GPL-3.0-or-later
#include "termination.h"

#include "platform/posix_io.h"
#include "platform/termination_signal_set.h"
#include "platform/transcoder_contract.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace transcoder {
namespace {

// What the handler acts on, in storage it can read without a lock.
std::array<char, kMaxPendingPathBytes + 1> pendingPath{};
// Zero or below means no worker. The handler checks for that, since kill() with pid 0 would signal
// its whole process group.
volatile pid_t pendingWorker = 0;

void OnTerminationSignal(int) {
    // The worker first, so that nothing writes to the file once it is gone.
    if (const pid_t worker = pendingWorker; worker > 0) {
        ::kill(worker, SIGKILL);
        // SIGKILL takes effect asynchronously; only the wait ensures the worker has ended before
        // the unlink.
        platform::RetryOnInterrupt([&] { return ::waitpid(worker, nullptr, 0); });
    }
    if (pendingPath[0] != '\0')
        ::unlink(pendingPath.data());
    ::_exit(transcoder_contract::kExitEnded);
}

} // namespace

void InstallTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    // Holds back the other termination signals while the handler runs, so a second one cannot
    // interrupt the cleanup.
    action.sa_mask = platform::TerminationSignalSet();
    for (const int sig : platform::kTerminationSignals)
        sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void RestoreDefaultTerminationHandling() {
    for (const int sig : platform::kTerminationSignals)
        std::signal(sig, SIG_DFL);
    // Unblocked only after the defaults are back, so a signal already pending ends the process
    // instead of running the handler.
    const sigset_t set = platform::TerminationSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void SetPendingPartialFile(const std::string &path) {
    const platform::TerminationSignalBlock block;
    // Also terminates the string: at most 4095 of the 4096 bytes are copied over.
    pendingPath.fill('\0');
    std::memcpy(pendingPath.data(), path.data(), std::min(path.size(), kMaxPendingPathBytes));
}

// Pass 0 once the worker is reaped, as its pid may be reused.
void SetPendingWorker(pid_t worker) {
    const platform::TerminationSignalBlock block;
    pendingWorker = worker;
}

} // namespace transcoder
