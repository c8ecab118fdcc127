// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/private_temp_dir.h"

#include "platform/file_system.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString PrivateTempDirPath() {
    const char *tmpdir = std::getenv("TMPDIR");
    QString base = tmpdir && *tmpdir ? QString::fromLocal8Bit(tmpdir) : QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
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
