// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/file_check.h"

#include "platform/file_system.h"
#include "platform/posix_io.h"

#include <cerrno>

namespace filelist {

FileCheck CheckFile(const QString &path, struct stat &st) {
    if (path.contains(u'\n') || path.contains(u'\r'))
        return FileCheck::Missing;
    const QByteArray native = platform::NativePath(path);
    if (platform::RetryOnInterrupt([&] { return ::stat(native.constData(), &st); }) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileCheck::Missing : FileCheck::Unknown;
    return S_ISREG(st.st_mode) ? FileCheck::Listable : FileCheck::Missing;
}

} // namespace filelist
