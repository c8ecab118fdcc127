// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's private temporary folder: $TMPDIR (else /tmp) followed by
// "sibrelo-<uid>/". Files with predictable names are made there only, so no
// other user can plant a link that a writer would follow.

#include <QString>

namespace platform {

// The folder's path with a trailing '/', whether or not it can be had.
QString PrivateTempDirPath();

// Creates the folder (mode 0700) when missing and answers its path with a
// trailing '/'. Answers empty when it is a symbolic link, not a directory,
// not owned by the user, or writable by anyone else.
QString PrivateTempDir();

} // namespace platform
