// SPDX-License-Identifier: GPL-3.0-or-later
// Sibrelo's transcoder: converts one audio file into another with FFmpeg's
// libraries and opencore-amrnb, speaking the FFmpeg command-line subset that
// Sibrelo uses and printing FFmpeg's progress text. This process is the
// job's keeper; a confined worker it forks does the parsing (job_keeper.h).

#include "av_util.h"
#include "confinement.h"
#include "failure_report.h"
#include "inherited_descriptors.h"
#include "job_keeper.h"
#include "options.h"
#include "parent_death.h"
#include "progress.h"
#include "quick_exit.h"
#include "termination.h"

#include "platform/transcoder_contract.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    transcoder::CloseInheritedDescriptors();
    transcoder::InstallTerminationHandlers();
    // Started by a window that has ended already: nothing is written.
    if (!transcoder::FollowParentDeath()) {
        std::fprintf(stderr, "the program that started this run has ended\n");
        return transcoder_contract::kExitEnded;
    }
    // FFmpeg's own warnings about damaged input would bury the progress
    // text; failures are reported by us in one clear line instead.
    av_log_set_level(AV_LOG_QUIET);
    // Before any input is parsed: no header field can make FFmpeg allocate
    // gigabytes at once.
    transcoder::CapLibraryAllocations();
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: %s [-y] [-ss SECONDS] -i INPUT [-ac N] [-ab RATE] [-ar HZ] [-f FORMAT] [-acodec NAME] OUTPUT\n"
            "For tests only, %s=N (%g to %g) holds the job to N seconds of audio per second.\n",
            argv[0], transcoder::kTestPaceVariable, transcoder::kMinTestPace, transcoder::kMaxTestPace);
        return transcoder_contract::kExitFailed;
    }
    if (argc == 2 && std::string(argv[1]) == "-confinement") {
        // What a job's worker would be confined by on this kernel.
        std::printf("keeper: %s\nworker: %s\n", transcoder::kKeeperRights,
                    transcoder::Confine(transcoder::WorkerConfinementPaths()).Describe().c_str());
        return transcoder_contract::kExitDone;
    }
    int code = transcoder_contract::kExitFailed;
    const int reported = transcoder::RunReportingFailure([&] {
        const std::vector<std::string> args(argv + 1, argv + argc);
        transcoder::WorkerStart start;
        // The benchmarks build an unconfined twin to measure what it costs.
#ifdef SIBRELO_TRANSCODER_UNCONFINED
        start.confine = false;
#endif
        code = transcoder::KeepJob(transcoder::ParseOptions(args), start);
    });
    transcoder::EndProcess(reported == transcoder_contract::kExitDone ? code : reported);
}
