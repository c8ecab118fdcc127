// SPDX-License-Identifier: GPL-3.0-or-later
#include "job_keeper.h"

#include "input_io.h"
#include "output_target.h"
#include "path_extension.h"
#include "progress.h"
#include "sample_spill.h"
#include "temp_output.h"
#include "termination.h"
#include "transcode_error.h"

#include "platform/posix_io.h"
#include "platform/termination_signal_set.h"
#include "platform/transcoder_contract.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace transcoder {
namespace {

int WaitFor(pid_t worker) {
    int status = 0;
    if (platform::RetryOnInterrupt([&] { return ::waitpid(worker, &status, 0); }) < 0)
        throw TranscodeError(std::string("cannot follow the conversion: ") + std::strerror(errno));
    return status;
}

bool AskedToEnd(int signal) {
    const sigset_t termination = platform::TerminationSignalSet();
    return sigismember(&termination, signal) == 1;
}

} // namespace

int KeepJob(const Options &options, const WorkerStart &start) {
    std::unique_ptr<FileInputIo> input = OpenInputFile(options.input);
    // Samples for a player go to the standard output: no file is written,
    // so there is no target to check and no partial file.
    const bool toStandardOutput = WritesToStandardOutput(options);
    if (!toStandardOutput)
        CheckOutputTarget(options, input->Info());
    WorkerFiles files;
    files.input = input->Fd();
    if (IsMidiPath(options.input))
        files.spill = midi::SampleSpill::OpenAhead();
    std::optional<TempOutput> output;
    if (toStandardOutput) {
        files.output = STDOUT_FILENO;
    } else {
        output.emplace(options.output);
        files.output = output->Fd();
    }

    const pid_t keeper = ::getpid();
    pid_t worker = -1;
    {
        // A termination signal before the worker is known would leave it
        // running until it noticed the keeper's end.
        const platform::TerminationSignalBlock block;
        worker = ::fork();
        if (worker == 0)
            RunWorker(options, std::move(input), files, keeper, start);
        if (worker < 0)
            throw TranscodeError(std::string("cannot start the conversion: ") + std::strerror(errno));
        SetPendingWorker(worker);
    }
    input.reset();
    const int status = WaitFor(worker);
    SetPendingWorker(0);
    // The worker's last progress line may still be open on the shared stderr.
    SharedProgressLineMayBeOpen();
    if (WIFSIGNALED(status)) {
        if (AskedToEnd(WTERMSIG(status)))
            return transcoder_contract::kExitEnded;
        throw TranscodeError(std::string("the conversion ended abnormally: ") + ::strsignal(WTERMSIG(status)));
    }
    const int code = WEXITSTATUS(status);
    if (code == transcoder_contract::kExitFailed || code == transcoder_contract::kExitEnded)
        return code; // the worker has said why
    if (code != transcoder_contract::kExitDone)
        throw TranscodeError("the conversion ended abnormally with exit code " + std::to_string(code));
    if (output)
        output->Commit();
    return transcoder_contract::kExitDone;
}

} // namespace transcoder
