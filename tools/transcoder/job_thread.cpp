// SPDX-License-Identifier: GPL-3.0-or-later
#include "job_thread.h"

#include "platform/termination_signal_set.h"

#include <utility>

namespace transcoder {

std::thread StartJobThread(std::function<void()> body) {
    // The new thread inherits the mask in force when it is made.
    const platform::TerminationSignalBlock block;
    return std::thread(std::move(body));
}

} // namespace transcoder
