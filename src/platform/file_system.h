// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File-system questions the program asks, on POSIX.

#include <QString>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Full path of the running program (/proc/self/exe), or the path a test set.
QString ExeName();
void SetExeNameForTesting(const QString &path);

// True when stat() (following links) finds a regular file at path.
[[nodiscard]] bool FileExists(const QString &path);

// What stat() (following links, retried when interrupted) finds at a path,
// telling a file that is surely gone from one that could not be checked
// (which may well still be there).
enum class FileCheck {
    Present, // a regular file; st holds its status
    Missing, // nothing there (ENOENT, ENOTDIR), or no regular file (a folder, a FIFO)
    Unknown, // stat() failed otherwise: no permission on a folder, an I/O error, a stale mount
};
[[nodiscard]] FileCheck CheckRegularFile(const QString &path, struct stat &st);
// True only when the path surely names no regular file.
[[nodiscard]] bool FileGone(const QString &path);

// unlink(); true on success.
[[nodiscard]] bool DeleteFile(const QString &path);

// The local file-system encoding of a path (UTF-8), and back.
QByteArray NativePath(const QString &path);

// Where a path's extension begins: its last '.' behind its last '/', -1
// when there is none.
qsizetype ExtensionStart(const QString &path);
// The path with its extension (if any) replaced by extension (".ini").
QString WithExtension(const QString &path, const QString &extension);

// Monotonic milliseconds, as an unsigned 32-bit number.
uint32_t GetTickCount();

} // namespace platform
