// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a path names a file the list can hold, with the one distinction
// the list store needs: a file that is surely gone from one that could not
// be checked (which may well still be there).

#include "platform/file_system.h"

#include <QString>
#include <sys/stat.h>

namespace filelist {

using FileCheck = platform::FileCheck;

// The store keeps one path a line, so a path holding a line break could
// forge keys there: such a path counts as missing.
FileCheck CheckFile(const QString &path, struct stat &st);

} // namespace filelist
