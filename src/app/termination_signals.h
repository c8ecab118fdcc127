// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in a terminal) close the
// main window like the Exit command, so shutdown still saves the list,
// deletes the decoded copies and stops a running transcoder.

class QWidget;

// Routes the signals to closing window; call once, after the window exists.
void CloseOnTerminationSignals(QWidget *window);

// True from the moment a signal closes the window until the window is
// destroyed: nobody may be there to click a message box away, so shutdown
// reports on standard error instead.
bool ClosedByTerminationSignal();
