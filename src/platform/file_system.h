// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File-system questions the program asks, on POSIX.

#include <QString>
#include <cstdint>
#include <sys/types.h>

namespace platform {

// Full path of the running program (/proc/self/exe), or the path a test set.
QString ExeName();
void SetExeNameForTesting(const QString &path);

// True when stat() (following links) finds a regular file at path.
[[nodiscard]] bool FileExists(const QString &path);

// unlink(); true on success.
[[nodiscard]] bool DeleteFile(const QString &path);

// The local file-system encoding of a path (UTF-8), and back.
QByteArray NativePath(const QString &path);

// Monotonic milliseconds, as an unsigned 32-bit number.
uint32_t GetTickCount();

} // namespace platform
