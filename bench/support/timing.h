// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace bench {

// CPU time of the whole process (every thread) so far, in milliseconds.
double ProcessCpuMs();

// Runs the event loop for ms milliseconds.
void RunEventLoopFor(int ms);

} // namespace bench
