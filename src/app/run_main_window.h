// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's run: the main window shown until it closes, then its
// shutdown. Needs the application object.

// Creates and shows the main window, routes the termination signals to it
// and runs the event loop; once the loop ends, destroying the window runs
// the shutdown. Answers the event loop's exit code.
int RunMainWindow();
