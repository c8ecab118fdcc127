// SPDX-License-Identifier: GPL-3.0-or-later
// Sibrelo's transcoder: converts one audio file into another with FFmpeg's
// libraries and opencore-amrnb, speaking the FFmpeg command-line subset that
// Sibrelo uses and printing FFmpeg's progress text.

#include "av_util.h"
#include "confinement.h"
#include "inherited_descriptors.h"
#include "options.h"
#include "output_plan.h"
#include "parent_death.h"
#include "progress.h"
#include "sample_spill.h"
#include "temp_output.h"
#include "transcode.h"
#include "transcode_error.h"

#include "platform/transcoder_contract.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>
#include <new>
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
        std::fprintf(stderr,
                     "usage: %s [-y] -i INPUT [-ac N] [-ab RATE] [-ar HZ] [-f FORMAT] [-acodec NAME] OUTPUT\n"
                     "For tests only, %s=N (%g to %g) holds the job to N seconds of audio per second.\n",
                     argv[0], transcoder::kTestPaceVariable, transcoder::kMinTestPace, transcoder::kMaxTestPace);
        return transcoder_contract::kExitFailed;
    }
    if (argc == 2 && std::string(argv[1]) == "-confinement") {
        // What a job would be confined by on this kernel.
        std::printf("%s\n", transcoder::Confine({}).Describe().c_str());
        return transcoder_contract::kExitDone;
    }
    std::string failure;
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const transcoder::Options options = transcoder::ParseOptions(args);
        // Confined before the input is opened and before any thread starts.
        // (The benchmarks build an unconfined twin to measure what it costs.)
#ifndef SIBRELO_TRANSCODER_UNCONFINED
        if (transcoder::IsMidiPath(options.input))
            midi::SampleSpill::OpenAhead();
        transcoder::Confine(transcoder::ConfinementPathsFor(options));
#endif
        transcoder::Transcode(options);
        return transcoder_contract::kExitDone;
    } catch (const transcoder::TranscodeError &error) {
        failure = error.what();
    } catch (const std::bad_alloc &) {
        failure = "out of memory";
    } catch (const std::exception &error) {
        failure = std::string("error: ") + error.what();
    }
    std::fprintf(stderr, "%s%s\n", transcoder::ProgressLineOpen() ? "\n" : "", failure.c_str());
    return transcoder_contract::kExitFailed;
}
