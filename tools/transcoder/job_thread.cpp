// SPDX-License-Identifier: GPL-3.0-or-later
#include "job_thread.h"

#include <csignal>
#include <utility>

namespace transcoder {

std::thread StartJobThread(std::function<void()> body) {
    // The new thread inherits the mask in force when it is made.
    sigset_t set;
    sigset_t previous;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    std::thread thread;
    try {
        thread = std::thread(std::move(body));
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

} // namespace transcoder
