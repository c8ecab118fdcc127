// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A launcher may leak descriptors into the programs it starts (a connected
// socket, a file of the user's opened for writing); a taken-over decoder
// could use them whatever the confinement says about paths and sockets.

#include <vector>

namespace transcoder {

// Closes every descriptor above standard error that came through the
// program's start: those without close-on-exec, which only an exec can hand
// over (what a library opened before main opened close-on-exec stays).
// Called first thing in main, before anything is opened.
void CloseInheritedDescriptors();

// Closes every descriptor but standard error and those in keep (each also
// stays at its number); standard input and output, unless kept, are pointed
// at /dev/null, so that nothing opened later takes their numbers. Answers
// false when a descriptor could not be closed: the caller must not go on.
bool KeepOnlyDescriptors(std::vector<int> keep);

} // namespace transcoder
