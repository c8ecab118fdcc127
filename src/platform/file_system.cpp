// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_system.h"

#include "posix_io.h"

#include <QFile>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
// Answers questions about files by POSIX calls on QString paths, which NativePath turns into bytes
// first. FileExists and FileGone both rest on CheckRegularFile, and both are false when it answers
// Unknown.
QString exeNameOverride;
}

QString ExeName() {
    if (!exeNameOverride.isEmpty())
        return exeNameOverride;
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // readlink() adds no terminating NUL, so the length comes from n.
    return QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
}

void SetExeNameForTesting(const QString &path) { exeNameOverride = path; }

QByteArray NativePath(const QString &path) { return QFile::encodeName(path); }

bool FileExists(const QString &path) {
    struct stat st {};
    return CheckRegularFile(path, st) == FileCheck::Present;
}

FileCheck CheckRegularFile(const QString &path, struct stat &st) {
    if (path.isEmpty())
        return FileCheck::Missing;
    const QByteArray native = NativePath(path);
    // stat() follows links, so a link to a regular file is Present and a dangling one Missing.
    // Other errors, such as EACCES, prove nothing: Unknown.
    if (RetryOnInterrupt([&] { return ::stat(native.constData(), &st); }) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileCheck::Missing : FileCheck::Unknown;
    return S_ISREG(st.st_mode) ? FileCheck::Present : FileCheck::Missing;
}

bool FileGone(const QString &path) {
    struct stat st {};
    return CheckRegularFile(path, st) == FileCheck::Missing;
}

qsizetype ExtensionStart(const QString &path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // A point in a folder name does not count: "/a.b/c" has its point at 2, its last slash at 4,
    // and gives -1.
    return dot > path.lastIndexOf(u'/') ? dot : -1;
}

QString WithExtension(const QString &path, const QString &extension) {
    const qsizetype dot = ExtensionStart(path);
    return (dot >= 0 ? path.left(dot) : path) + extension;
}

bool DeleteFile(const QString &path) { return !path.isEmpty() && unlink(NativePath(path).constData()) == 0; }

uint32_t GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction still gives shorter spans
    // correctly.
    return static_cast<uint32_t>(ms);
}

} // namespace platform
