// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's own configuration folder, by the XDG base-directory rules.

#include <QString>

namespace platform {

// $XDG_CONFIG_HOME when it holds an absolute path (a relative one is
// ignored, as the rules say), else $HOME/.config, with the home folder taken
// from the password database when HOME is unset or not absolute. No trailing
// '/'. Empty when no home folder is known.
QString UserConfigHome();

// Creates the folder and any missing parents, each new one with mode 0700
// (the user's configuration is nobody else's business). True when path is a
// directory afterwards.
[[nodiscard]] bool MakePrivateDirs(const QString &path);

} // namespace platform
