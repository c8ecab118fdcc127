// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A job's failure is one line on stderr, after whatever progress was shown,
// and exit code 1: the keeper's and the worker's alike.

#include <functional>

namespace transcoder {

// Runs step; answers transcoder_contract::kExitDone when it returned, else
// prints the reason of what it threw and answers kExitFailed.
int RunReportingFailure(const std::function<void()> &step);

} // namespace transcoder
