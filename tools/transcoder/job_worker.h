// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker: the one process of a job that parses its input. The keeper
// (job_keeper.h) forks it once the input, the partial output and, for a
// MIDI input, the sample spill are open. The worker keeps those descriptors
// and standard error and closes every other, confines itself (it can then
// write, create, remove or change no file by its path, and reaches no other
// process: confinement.h), and converts through the descriptors alone.

#include "confinement.h"
#include "input_io.h"
#include "options.h"

#include <functional>
#include <memory>
#include <sys/types.h>

namespace transcoder {

// The descriptors the worker is handed; -1 where there is none.
struct WorkerFiles {
    int input = -1;
    int output = -1;
    int spill = -1;
};

struct WorkerStart {
    // Closing the other descriptors and Confine(); off only in the
    // benchmarks' unconfined twin and the tests' probe.
    bool confine = true;
    // Run once the worker is confined, just before it converts (the tests'
    // probe acts here as a decoder taken over by its input would).
    std::function<void(const ConfinementReport &, const WorkerFiles &)> onConfined;
};

// The worker's life, in the child of fork(): it never returns, and ends
// with exit code 0 (the output is complete), 1 (the reason is on stderr),
// or 255 when the keeper has ended already.
[[noreturn]] void RunWorker(const Options &options, std::unique_ptr<FileInputIo> input, const WorkerFiles &files,
                            pid_t keeper, const WorkerStart &start);

} // namespace transcoder
