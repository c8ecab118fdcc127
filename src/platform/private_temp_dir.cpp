// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/private_temp_dir.h"

#include "platform/file_system.h"
#include "platform/path_parts.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString PrivateTempDirPath() {
    QString base = QString::fromLocal8Bit(TemporaryFolder());
    if (base != QLatin1String("/"))
        base += u'/';
    return base + QStringLiteral("sibrelo-%1/").arg(geteuid());
}

QString PrivateTempDir() {
    QString path = PrivateTempDirPath();
    const QByteArray native = NativePath(path.chopped(1));
    // An existing entry is checked below like a fresh one: whoever made it
    // first, it is used only when it is ours alone.
    mkdir(native.constData(), 0700);
    struct stat st {};
    if (lstat(native.constData(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return path;
}

} // namespace platform
