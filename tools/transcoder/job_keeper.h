// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keeper: the process the window starts. It parses no media and reads no
// byte of the input. It opens the input read-only, checks the target,
// creates the locked partial output beside it (and, for a MIDI input, the
// unnamed sample spill), forks the worker with exactly those descriptors
// (job_worker.h), and waits. When the worker succeeds it syncs the output
// and renames it onto the target; on the worker's failure or death, or a
// termination signal (the window's end among them), it ends the worker and
// removes the partial output.

#include "job_worker.h"
#include "options.h"

namespace transcoder {

// Runs one job; answers its exit code (transcoder_contract). Throws
// TranscodeError for what fails before the worker starts and for a commit
// that fails; then no target was created or changed.
int KeepJob(const Options &options, const WorkerStart &start = {});

} // namespace transcoder
