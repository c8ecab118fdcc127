// SPDX-License-Identifier: GPL-3.0-or-later
#include "parent_death.h"

#include "platform/transcoder_contract.h"

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace transcoder {

bool FollowParentDeath() {
    const char *value = std::getenv(transcoder_contract::kParentPidVariable);
    if (!value)
        return true;
    long parent = 0;
    for (char c : std::string_view(value)) {
        if (c < '0' || c > '9' || parent > 1'000'000'000L)
            return true; // not a process id: not ours to follow
        parent = parent * 10 + (c - '0');
    }
    ::unsetenv(transcoder_contract::kParentPidVariable);
    if (parent <= 0)
        return true;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died between the launch and the request above;
    // the signal would then never come, and we have been handed to another
    // process already.
    return ::getppid() == static_cast<pid_t>(parent);
}

} // namespace transcoder
