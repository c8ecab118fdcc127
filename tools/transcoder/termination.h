// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the keeper ends when asked to (SIGTERM, SIGINT, SIGHUP; the window's
// end reaches it as SIGTERM): it ends its worker, waits for it, removes the
// partial output in progress and exits with transcoder_contract::kExitEnded.
// What the handler acts on is set only while those signals are held back
// (platform::TerminationSignalBlock), so it never sees half a change.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace transcoder {

// Installs the handlers; SIGPIPE is ignored, so a closed stderr cannot kill
// the process mid-write.
void InstallTerminationHandlers();

// The worker gives the termination signals their default action back: it
// keeps no state to clean up, and simply ends.
void RestoreDefaultTerminationHandling();

// The longest path of a partial file the handler can keep.
constexpr std::size_t kMaxPendingPathBytes = 4095;

// The partial file to remove; empty for none. At most kMaxPendingPathBytes.
void SetPendingPartialFile(const std::string &path);

// The worker to end first; 0 for none.
void SetPendingWorker(pid_t worker);

} // namespace transcoder
