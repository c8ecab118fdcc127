// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing.h"

#include <QEventLoop>
#include <QTimer>
#include <ctime>

namespace bench {

// Converts the CPU clock to milliseconds, 2 s and 500000 ns giving 2000.5, and lets a timer end a
// local event loop.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void RunEventLoopFor(int ms) {
    QEventLoop loop;
    // Set before exec(), which blocks until quit() runs.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace bench
