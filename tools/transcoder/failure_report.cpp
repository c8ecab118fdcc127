// SPDX-License-Identifier: GPL-3.0-or-later
#include "failure_report.h"

#include "progress.h"
#include "transcode_error.h"

#include "platform/transcoder_contract.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace transcoder {

// Turns what step throws into one stderr line and an exit code. TranscodeError and std::bad_alloc
// must be caught before std::exception, their base, or they would get the "error: " prefix; a type
// outside that hierarchy passes through.
int RunReportingFailure(const std::function<void()> &step) {
    std::string failure;
    try {
        step();
        return transcoder_contract::kExitDone;
    } catch (const TranscodeError &error) {
        failure = error.what();
    } catch (const std::bad_alloc &) {
        failure = "out of memory";
    } catch (const std::exception &error) {
        failure = std::string("error: ") + error.what();
    }
    std::fprintf(stderr, "%s%s\n", ProgressLineOpen() ? "\n" : "", failure.c_str());
    return transcoder_contract::kExitFailed;
}

} // namespace transcoder
