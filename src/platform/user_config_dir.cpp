// SPDX-License-Identifier: GPL-3.0-or-later
#include "user_config_dir.h"

#include "file_system.h"
#include "path_parts.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Finds the user's configuration folder and creates folder chains on request. Both home lookups
// answer an empty string for a missing or relative path, which UserConfigHome takes as the cue to
// try the next source. The lookup itself creates nothing.
QString AbsoluteEnv(const char *name) {
    const char *value = std::getenv(name);
    return value && value[0] == '/' ? QFile::decodeName(value) : QString();
}

QString HomeFromPasswordDatabase() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd *found = nullptr;
    // The entry's strings live in buffer, so pw_dir has to be decoded before this function
    // returns.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return {};
    return QFile::decodeName(found->pw_dir);
}

bool IsDirectory(const QByteArray &path) {
    struct stat st {};
    return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString UserConfigHome() {
    const QString config = AbsoluteEnv("XDG_CONFIG_HOME");
    if (!config.isEmpty())
        return WithoutTrailingSlashes(config);
    QString home = AbsoluteEnv("HOME");
    if (home.isEmpty())
        home = HomeFromPasswordDatabase();
    if (home.isEmpty())
        return {};
    home = WithoutTrailingSlashes(home);
    // A home of "/" is dropped first, giving "/.config" rather than "//.config".
    return (home == QLatin1String("/") ? QString() : home) + QStringLiteral("/.config");
}

bool MakePrivateDirs(const QString &path) {
    const QByteArray native = NativePath(path);
    if (native.isEmpty())
        return false;
    // Each prefix that ends before a '/', then the whole path.
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        // For "/a/b" this yields "/a", then "/a/b"; searching from index 1 skips the root slash.
        const QByteArray prefix = slash < 0 ? native : native.left(slash);
        if (!prefix.isEmpty() && mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    // EEXIST is also what mkdir reports for a plain file, so only this check tells a folder from
    // one.
    return IsDirectory(native);
}

} // namespace platform
