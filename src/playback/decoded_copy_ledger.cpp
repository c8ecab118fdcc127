// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/decoded_copy_ledger.h"

#include "platform/exclusive_lock.h"
#include "platform/file_system.h"
#include "platform/locked_temp_file.h"
#include "platform/log_categories.h"
#include "platform/path_parts.h"
#include "platform/posix_io.h"
#include "platform/private_temp_dir.h"

#include <QObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace playback {
namespace {

constexpr std::string_view kLedgerPattern = ".decoded-copies-XXXXXX";

bool IsLedgerName(std::string_view name) { return platform::FillsTempPattern(name, kLedgerPattern); }

// A ledger entry names a file of the folder itself.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The folder, open and locked for the object's lifetime, by the rules of
// platform::ExclusiveLock: where the file system gives no locks the work
// goes on unlocked; a lock held by another window for the whole wait, or a
// failed lock call, leaves Fd() at -1, and then nothing is swept and no
// ledger is made (the next sweep does it).
class FolderLock {
public:
    explicit FolderLock(const QByteArray &folder) : lock(platform::ExclusiveLock::OnFolder(folder.toStdString())) {
        // A folder that is not there holds nothing to sweep.
        if (!lock.MayProceed() && lock.Error() != ENOENT)
            qCInfo(lcCleanup, "can't lock the folder %s to sweep it: %s", folder.constData(),
                   lock.Outcome() == platform::ExclusiveLock::State::Busy ? "held by another process"
                                                                          : std::strerror(lock.Error()));
    }
    int Fd() const { return lock.MayProceed() ? lock.Fd() : -1; }
    // Whether the locked folder is still the one at its path. A window at
    // its exit removes the emptied private folder under this lock, so a
    // lock taken on a folder removed meanwhile guards nothing.
    bool InPlace(const QByteArray &folder) const {
        struct stat locked {};
        struct stat current {};
        return Fd() >= 0 && ::fstat(Fd(), &locked) == 0 && ::lstat(folder.constData(), &current) == 0 &&
               locked.st_dev == current.st_dev && locked.st_ino == current.st_ino;
    }

private:
    platform::ExclusiveLock lock;
};

// One window's ledger in one folder, a child of the window: it ends with it.
class Ledger : public QObject {
public:
    Ledger(QObject &window, const QByteArray &privateFolder) : QObject(&window), folder(privateFolder) {}
    ~Ledger() override {
        if (fd >= 0)
            ::close(fd);
    }

    const QByteArray folder;
    std::string name; // the ledger's own file name; empty until made
    int fd = -1;
};

std::vector<Ledger *> LedgersOf(QObject &window) {
    std::vector<Ledger *> found;
    for (QObject *child : window.children())
        if (auto *ledger = dynamic_cast<Ledger *>(child))
            found.push_back(ledger);
    return found;
}

std::vector<std::string> ReadNames(int fd) {
    std::string content;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = platform::ReadFully(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    std::vector<std::string> names;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\0', start);
        if (end == std::string::npos)
            break; // a name whose writing was cut short
        if (IsPlainName(std::string_view(content).substr(start, end - start)))
            names.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

bool Append(int fd, const std::string &entry) { return platform::WriteFully(fd, entry.data(), entry.size()); }

// Removes a file of the folder; one that stays is only logged, as the next
// sweep tries again.
void RemoveEntry(int folderFd, const std::string &name) {
    if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT)
        qCInfo(lcCleanup, "can't remove %s from the private folder: %s", name.c_str(), std::strerror(errno));
}

// With the folder locked: removes the files named by dead windows' ledgers
// and by `ending` (the ledger of a window in its shutdown, or none), except
// names that a live ledger holds, then those ledgers.
void Sweep(int folderFd, const Ledger *ending) {
    std::set<std::string> liveNames;
    struct Dead {
        std::string name;
        int fd; // a duplicate of the locked descriptor: the lock lasts while it is open
    };
    std::vector<Dead> dead;
    const auto isOtherLedger = [&](std::string_view name) {
        return IsLedgerName(name) && !(ending && name == ending->name);
    };
    platform::VisitOwnFiles(folderFd, isOtherLedger, [&](const char *name, int fd, platform::LockFound found) {
        if (found == platform::LockFound::Unlocked) {
            const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (kept >= 0)
                dead.push_back({name, kept});
        } else if (found == platform::LockFound::Held) {
            for (std::string &copy : ReadNames(fd))
                liveNames.insert(std::move(copy));
        }
    });

    auto removeCopies = [&](int ledgerFd) {
        for (const std::string &copy : ReadNames(ledgerFd)) {
            struct stat info {};
            if (!liveNames.contains(copy) && ::fstatat(folderFd, copy.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode))
                RemoveEntry(folderFd, copy);
        }
    };
    for (const Dead &ledger : dead) {
        removeCopies(ledger.fd);
        RemoveEntry(folderFd, ledger.name);
        ::close(ledger.fd);
    }
    if (ending && ending->fd >= 0) {
        removeCopies(ending->fd);
        RemoveEntry(folderFd, ending->name);
    }
}

// The folder's native path without its trailing '/'.
QByteArray NativeFolder(const QString &folder) {
    return platform::WithoutTrailingSlashes(platform::NativePath(folder));
}

} // namespace

void DeleteDecodedCopy(const QString &decoded, const char *occasion) {
    if (!decoded.isEmpty() && platform::FileExists(decoded) && !platform::DeleteFile(decoded))
        qCInfo(lcCleanup, "can't delete the decoded copy %s %s: %s", qUtf8Printable(decoded), occasion,
               std::strerror(errno));
}

void SweepDeadWindowCopies() {
    const QByteArray folder = NativeFolder(platform::PrivateTempDirPath());
    struct stat info {};
    if (::lstat(folder.constData(), &info) != 0 || platform::PrivateTempDir().isEmpty())
        return;
    const FolderLock lock(folder);
    if (lock.Fd() >= 0)
        Sweep(lock.Fd(), nullptr);
    // A transcoder that was killed mid-decode (the out-of-memory killer, a
    // SIGKILL) leaves its partial output; a running one holds its locked.
    platform::SweepUnlockedFiles(folder.toStdString(), platform::IsPartialFileName);
}

QString ClaimDecodedCopy(QObject &window, const QString &folder, const std::function<QString()> &choose) {
    const QByteArray native = NativeFolder(folder);
    std::optional<FolderLock> lock(std::in_place, native);
    // Another window's exit may have removed the private folder, empty, since
    // it was made for this copy: it is made again and locked anew. Once this
    // window's ledger lies in it, it is no longer empty and stays.
    for (int attempt = 0; attempt < 3 && !lock->InPlace(native) && platform::PrivateTempDir() == folder; ++attempt)
        lock.emplace(native);
    if (lock->Fd() >= 0)
        Sweep(lock->Fd(), nullptr);
    QString path = choose();

    Ledger *ledger = nullptr;
    for (Ledger *candidate : LedgersOf(window))
        if (candidate->folder == native)
            ledger = candidate;
    if (!ledger)
        ledger = new Ledger(window, native);
    if (ledger->fd < 0 && lock->Fd() >= 0) {
        std::string pattern = native.toStdString() + '/' + std::string(kLedgerPattern);
        ledger->fd = platform::CreateLockedTempFile(pattern);
        if (ledger->fd >= 0)
            ledger->name = platform::FileNameOf(pattern);
        else
            qCInfo(lcCleanup, "can't make a ledger of decoded copies in %s: %s", native.constData(),
                   std::strerror(errno));
    }
    const QByteArray name = platform::NativePath(path.mid(path.lastIndexOf(u'/') + 1));
    if (ledger->fd >= 0 && !Append(ledger->fd, name.toStdString() + '\0'))
        qCInfo(lcCleanup, "can't write %s into the ledger of decoded copies: %s", name.constData(),
               std::strerror(errno));
    return path;
}

void ReleaseDecodedCopies(QObject &window) {
    for (Ledger *ledger : LedgersOf(window)) {
        if (ledger->fd >= 0) {
            const FolderLock lock(ledger->folder);
            if (lock.Fd() >= 0)
                Sweep(lock.Fd(), ledger);
        }
        delete ledger;
    }

    // The private folder goes too when nothing is left in it. Anything in
    // it (another window's ledger or copy) makes rmdir fail, and the folder
    // lock keeps a window that is claiming a name from losing the folder.
    const QByteArray folder = NativeFolder(platform::PrivateTempDirPath());
    const FolderLock lock(folder);
    if (lock.InPlace(folder))
        static_cast<void>(::rmdir(folder.constData()));
}

} // namespace playback
