// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signals by which a process is asked to end: kill's default, Ctrl+C in
// a terminal, and the end of a session. Both programs handle exactly these,
// and hold them back while a handler's state is being changed.

#include <csignal>

namespace platform {

inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

inline sigset_t TerminationSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kTerminationSignals)
        sigaddset(&set, sig);
    return set;
}

// Holds the termination signals back from the calling thread for its
// lifetime (a signal that arrives meanwhile waits, and comes after).
class TerminationSignalBlock {
public:
    TerminationSignalBlock() {
        const sigset_t set = TerminationSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &previous);
    }
    ~TerminationSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    TerminationSignalBlock(const TerminationSignalBlock &) = delete;
    TerminationSignalBlock &operator=(const TerminationSignalBlock &) = delete;

private:
    sigset_t previous{};
};

} // namespace platform
