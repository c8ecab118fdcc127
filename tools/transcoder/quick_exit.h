// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the transcoder's two processes end: at once, after flushing stdio.
// The libraries' destructors and the loader's finalizers (a hundred shared
// libraries come with FFmpeg) cost a job about 2 ms of CPU in each process
// and do nothing it needs: the output is complete on its descriptors and
// every file of the job is closed, renamed or removed by then. The sanitizer
// build exits normally, so that LeakSanitizer checks.

#include "sanitized_build.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace transcoder {

[[noreturn]] inline void EndProcess(int code) {
    std::fflush(nullptr);
    if (kSanitizedBuild)
        std::exit(code);
    ::_exit(code);
}

} // namespace transcoder
