// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ordinary_user.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <grp.h>
#include <stdexcept>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Runs child processes and this thread's own file access with the rights of user 65534 when the
// tests run as root; for any other tester the switches of user do nothing. A process that has
// dropped root may no longer reach its files, so OrdinaryUserCopies lays them out in a temporary
// folder and Environment points the process there. Keep that object alive while such a process
// runs, since the folder is removed with it.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
} // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

void StartAsOrdinaryUser(QProcess &process) {
    if (!RunningAsRoot())
        return;
    // This runs in the child between fork and exec. The groups must go before setuid, which takes
    // away the right to change them, and a failed step exits with 126 so that the program never
    // executes as root.
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
    });
}

void OpenToOrdinaryUser(const QString &folder) { ::chmod(QFile::encodeName(folder).constData(), 0777); }

void GiveToOrdinaryUser(const QString &path) {
    if (RunningAsRoot() && ::chown(QFile::encodeName(path).constData(), kNobody, kNogroup) != 0)
        ::perror("chown");
}

OrdinaryUserFileAccess::OrdinaryUserFileAccess() {
    // Only the file system user id changes: geteuid still answers 0, so the destructor sees root
    // again and switches back.
    if (RunningAsRoot())
        ::setfsuid(kNobody);
}

OrdinaryUserFileAccess::~OrdinaryUserFileAccess() {
    if (RunningAsRoot())
        ::setfsuid(0);
}

OrdinaryUserCopies::OrdinaryUserCopies() {
    if (!dir.isValid() || ::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0)
        throw std::runtime_error("cannot make a folder for the ordinary user's copies");
    const QByteArray runtime = QFile::encodeName(Path() + QStringLiteral("runtime"));
    if (::mkdir(runtime.constData(), 0700) != 0)
        throw std::runtime_error("cannot make a runtime folder for the ordinary user");
    // Root made this folder with mode 0700, so without a change of owner the ordinary user could
    // not enter it.
    GiveToOrdinaryUser(QFile::decodeName(runtime));
}

QString OrdinaryUserCopies::Path() const { return dir.path() + u'/'; }

QString OrdinaryUserCopies::Copy(const QString &file, const QString &name) const {
    const QFileInfo source(file);
    QString copy = Path() + (name.isEmpty() ? source.fileName() : name);
    // Neither link nor copy replaces an existing file, so a second copy under the same name
    // throws.
    const bool copied = source.isSymLink()
                            ? QFile::link(source.canonicalFilePath(), copy)
                            : QFile::copy(file, copy) && QFile::setPermissions(copy, source.permissions());
    if (!copied)
        throw std::runtime_error("cannot copy " + file.toStdString() + " for the ordinary user");
    return copy;
}

QProcessEnvironment OrdinaryUserCopies::Environment(QProcessEnvironment env) const {
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path() + QStringLiteral("runtime"));
    // A sanitizer ends the program with an error when it cannot read a
    // suppression file its options name (LeakSanitizer once it finds a
    // leak to match, at the program's end).
    static const QRegularExpression suppressions(QStringLiteral("(?:^|[:, ])suppressions=([^:, ]+)"));
    for (const QString &variable :
         {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")}) {
        QString options = env.value(variable);
        const QRegularExpressionMatch match = suppressions.match(options);
        if (!match.hasMatch())
            continue;
        const QString name = variable.toLower() + QStringLiteral(".supp");
        // An earlier call may have made this copy already, and Copy would throw on it. With
        // LSAN_OPTIONS "a=1:suppressions=/x/s.txt", only "/x/s.txt" is replaced, by the path of
        // lsan_options.supp in the folder.
        const QString copy = QFileInfo::exists(Path() + name) ? Path() + name : Copy(match.captured(1), name);
        options.replace(match.capturedStart(1), match.capturedLength(1), copy);
        env.insert(variable, options);
    }
    return env;
}
