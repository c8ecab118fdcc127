// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's diagnostics. The program is silent: every category is off
// until a rule turns it on, for example
//   QT_LOGGING_RULES="sibrelo.*=true" sibrelo
// Messages go to standard error as "<category>: <text>".

#include <QLoggingCategory>

// Failed transcoder jobs: the command line and the transcoder's last line.
Q_DECLARE_LOGGING_CATEGORY(lcTranscode)
// Files that could not be removed, and other clean-up that is let go.
Q_DECLARE_LOGGING_CATEGORY(lcCleanup)
// Audio calls whose failure the window lets pass, and an output that went away.
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
// The window's own failures that it lets pass (a home page no browser opens),
// and the Qt platform it is shown on.
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
// The list store: a save merged with another window's, or made without its lock.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
