// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locked_temp_file.h"

#include "platform/posix_io.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kPartMark = ".part-";
constexpr size_t kRandomChars = 6; // what mkstemp() puts in for "XXXXXX"

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

} // namespace

int LockRetrying(int fd, int operation) {
    return RetryOnInterrupt([&] { return ::flock(fd, operation); });
}

int CreateLockedTempFile(std::string &path) {
    // A sweeper may find the new file before it is locked and remove it; the
    // lock then lands on a file without a name, so a new one is made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // A file system without locks cannot be swept either: the file is
        // used unlocked there.
        if (LockRetrying(fd, LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
            const int error = errno;
            ::close(fd);
            ::unlink(name.c_str());
            errno = error;
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink > 0) {
            path = std::move(name);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

std::string PartialFilePattern(const std::string &target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "/." + name + std::string(kPartMark) + "XXXXXX";
}

bool IsPartialFileName(std::string_view name) {
    const size_t tail = kPartMark.size() + kRandomChars;
    // "." + at least one character + ".part-" + six letters or digits.
    if (name.size() < 2 + tail || name.front() != '.')
        return false;
    const std::string_view random = name.substr(name.size() - kRandomChars);
    for (char c : random)
        if (!IsNameChar(c))
            return false;
    return name.substr(name.size() - tail, kPartMark.size()) == kPartMark;
}

int OpenOwnFileForLockTest(int dirFd, const char *name, struct stat *seen) {
    struct stat found {};
    if (::fstatat(dirFd, name, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode) ||
        found.st_uid != ::geteuid())
        return -1;
    if (seen)
        *seen = found;
    return ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int SweepUnlockedFiles(const std::string &folder, const std::function<bool(std::string_view)> &matches) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!matches(name))
            continue;
        struct stat seen {};
        const int fd = OpenOwnFileForLockTest(dirFd, entry->d_name, &seen);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Only a lock we get proves the owner gone; the name must still be
        // the file we locked when it is removed, and the lock is held until then.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == seen.st_ino && opened.st_dev == seen.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat now {};
            if (::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == opened.st_ino &&
                now.st_dev == opened.st_dev && ::unlinkat(dirFd, entry->d_name, 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

mode_t ModeForReplacing(const std::string &target, mode_t newFileMode) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return newFileMode;
}

bool ReplacingFile::Create(const std::string &targetPath) {
    Discard();
    std::string name = PartialFilePattern(targetPath);
    fd = CreateLockedTempFile(name);
    if (fd < 0)
        return false;
    target = targetPath;
    tempPath = std::move(name);
    return true;
}

bool ReplacingFile::Commit() {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // fsync() reports any write error the rename would otherwise hide.
    if (::fsync(fd) != 0 || ::rename(tempPath.c_str(), target.c_str()) != 0)
        return false;
    ::close(fd);
    fd = -1;
    tempPath.clear();
    return true;
}

void ReplacingFile::Discard() {
    if (fd < 0)
        return;
    ::unlink(tempPath.c_str());
    ::close(fd);
    fd = -1;
    tempPath.clear();
}

} // namespace platform
