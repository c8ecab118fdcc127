// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ordinary_user.h"

#include <QFile>
#include <QProcess>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
} // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

void StartAsOrdinaryUser(QProcess &process) {
    if (!RunningAsRoot())
        return;
    // The modifier runs in the child between fork and exec. The user id goes last, since after it
    // the process may no longer change its groups; on failure the child exits instead of running
    // the program as root.
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
    });
}

void OpenToOrdinaryUser(const QString &folder) { ::chmod(QFile::encodeName(folder).constData(), 0777); }

void GiveToOrdinaryUser(const QString &path) {
    // A failed chown is only printed; the caller gets no result.
    if (RunningAsRoot() && ::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) != 0)
        ::perror("chown");
}

OrdinaryUserFileAccess::OrdinaryUserFileAccess() {
    // Only the file system user id changes. The effective id stays 0, so RunningAsRoot still holds
    // in the destructor and the id is restored.
    if (RunningAsRoot())
        ::setfsuid(kNobody);
}

OrdinaryUserFileAccess::~OrdinaryUserFileAccess() {
    if (RunningAsRoot())
        ::setfsuid(0);
}
