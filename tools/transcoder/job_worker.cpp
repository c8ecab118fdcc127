// SPDX-License-Identifier: GPL-3.0-or-later
#include "job_worker.h"

#include "failure_report.h"
#include "inherited_descriptors.h"
#include "quick_exit.h"
#include "termination.h"
#include "transcode.h"

#include "platform/transcoder_contract.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace transcoder {

void RunWorker(const Options &options, std::unique_ptr<FileInputIo> input, const WorkerFiles &files, pid_t keeper,
               const WorkerStart &start) {
    RestoreDefaultTerminationHandling();
    // Ends with the keeper, however the keeper ends (a SIGKILL included):
    // no process of a job outlives it. The keeper may have ended before the
    // request, and then the signal never comes.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != keeper)
        ::_exit(transcoder_contract::kExitEnded);
    ConfinementReport report;
    if (start.confine) {
        if (!KeepOnlyDescriptors({files.input, files.output, files.spill})) {
            std::fprintf(stderr, "cannot close the descriptors the conversion does not need\n");
            ::_exit(transcoder_contract::kExitFailed);
        }
        report = Confine(WorkerConfinementPaths());
    }
    if (start.onConfined)
        start.onConfined(report, files);
    const int code = RunReportingFailure([&] { Transcode(options, std::move(input), files.output); });
    // Never a return: the keeper's objects on this stack (its partial
    // output among them) are the keeper's to clean up, never the worker's.
    EndProcess(code);
}

} // namespace transcoder
