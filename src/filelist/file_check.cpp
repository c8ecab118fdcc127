// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/file_check.h"

namespace filelist {

// Rejects a path holding a line break before the file system is consulted, leaving st untouched.
FileCheck CheckFile(const QString &path, struct stat &st) {
    if (path.contains(u'\n') || path.contains(u'\r'))
        return FileCheck::Missing;
    return platform::CheckRegularFile(path, st);
}

} // namespace filelist
