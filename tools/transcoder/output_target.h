// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The checks of a job's target before anything is written.

#include "options.h"

#include <sys/stat.h>

namespace transcoder {

// Refuses (TranscodeError) an output that is the input itself (input is its
// status), a folder or a device, an existing file the user may not write,
// and an existing file without -y.
void CheckOutputTarget(const Options &options, const struct stat &input);

} // namespace transcoder
