// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A launcher may leak descriptors into the programs it starts (a connected
// socket, a file of the user's opened for writing); a taken-over decoder
// could use them whatever the confinement says about paths and sockets.

namespace transcoder {

// Closes every descriptor above standard error that came through the
// program's start: those without close-on-exec, which only an exec can hand
// over (what a library opened before main opened close-on-exec stays).
// Called first thing in main, before anything is opened.
void CloseInheritedDescriptors();

} // namespace transcoder
