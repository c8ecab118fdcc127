// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transcoder started by the window ends with it.

namespace transcoder {

// When the window's variable (transcoder_contract::kParentPidVariable) is set: asks the kernel for SIGTERM once the
// parent ends (whose handler removes the partial output), and answers false when the parent has ended already. Without
// the variable (started by hand) nothing changes and the answer is true.
bool FollowParentDeath();

} // namespace transcoder
