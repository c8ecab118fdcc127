// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every thread of the transcoder besides the main one starts here: the
// progress printer and the decoding half of the pipeline. They are started
// only once the job's input is open, so whatever must hold for the whole
// process before any second thread exists is done before the first call.

#include <functional>
#include <thread>

namespace transcoder {

// Starts body on a new thread that never takes the termination signals
// (SIGTERM, SIGINT, SIGHUP): they stay with the main thread, whose handler
// removes the partial output and ends the process however far the other
// threads have got.
std::thread StartJobThread(std::function<void()> body);

} // namespace transcoder
