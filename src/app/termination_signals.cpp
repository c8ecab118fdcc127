// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/termination_signals.h"

#include "platform/log_categories.h"
#include "platform/termination_signal_set.h"

#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Self-pipe: the handler only writes a byte; the event loop does the rest.
int signalPipe[2] = {-1, -1};
bool closedBySignal = false;

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
}

} // namespace

bool ClosedByTerminationSignal() { return closedBySignal; }

void CloseOnTerminationSignals(QWidget *window) {
    if (signalPipe[0] >= 0)
        return;
    // Without the pipe the signals keep their default action: they end the
    // program at once, without its shutdown.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCInfo(lcWindow, "termination signals end the program without its shutdown: %s", std::strerror(errno));
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char buffer[16];
        while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        closedBySignal = true;
        window->close();
    });
    // Emitted once the window's own destructor, its shutdown, has run.
    QObject::connect(window, &QObject::destroyed, [] { closedBySignal = false; });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : platform::kTerminationSignals)
        sigaction(sig, &action, nullptr);
}
