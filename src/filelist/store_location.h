// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the list store lies. A program folder that the user owns (the build
// tree's bin/, or any copy of it) keeps the store beside the program. An
// installed program folder belongs to the system: every user, root too, then
// keeps an own store in the configuration folder. The install step lays a
// marker file into the program folder; start-up looks for it once.

#include <QString>

namespace filelist {

// The marker's file name in the program folder.
inline constexpr const char *kInstalledMarker = "sibrelo.installed";

enum class StoreLayout {
    BesideProgram, // the program's path with its extension replaced by ".ini"
    PerUser,       // <config home>/sibrelo/sibrelo.ini
};

// The layout of the program folder appDir (with its trailing '/').
StoreLayout DetectStoreLayout(const QString &appDir);

// The store's full path for the program file exe. Empty in the per-user
// layout when no configuration folder is known.
QString ListStorePath(StoreLayout layout, const QString &exe);

} // namespace filelist
