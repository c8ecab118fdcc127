// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locked_temp_file.h"
#include "platform/path_parts.h"

#include "platform/exclusive_lock.h"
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

// Replaces a file by writing a temporary one beside it and renaming that onto the target, and
// clears away temporary files whose writer is gone. A flock tells the two apart: the writer holds
// it while the file is in use, and a sweep deletes a matching file only after getting the lock
// itself. Both sides take the name from PartialFilePattern, so a change there affects writer and
// sweep alike. A ReplacingFile goes through Create, the caller's writes to its descriptor, Sync
// and Commit, in that order; Discard drops an unfinished one.
constexpr std::string_view kPartMark = ".part-";
constexpr std::string_view kRandomPart = "XXXXXX"; // what mkstemp() fills in

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

} // namespace

int LockRetrying(int fd, int operation) {
    return RetryOnInterrupt([&] { return ::flock(fd, operation); });
}

// The length check comes first, so both substr calls stay in range. With the pattern
// ".sibrelo.ini.part-XXXXXX" the first 18 characters must match exactly, and the last 6 may be any
// ASCII letters or digits.
bool FillsTempPattern(std::string_view name, std::string_view pattern) {
    if (name.size() != pattern.size() || !pattern.ends_with(kRandomPart))
        return false;
    const size_t fixed = pattern.size() - kRandomPart.size();
    if (name.substr(0, fixed) != pattern.substr(0, fixed))
        return false;
    for (char c : name.substr(fixed))
        if (!IsNameChar(c))
            return false;
    return true;
}

int CreateLockedTempFile(std::string &path) {
    // A sweeper may find the new file before it is locked and remove it; the
    // lock then lands on a file without a name, so a new one is made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // mkostemp() overwrites the X's in its argument, so each attempt fills in a copy and path
        // keeps the pattern for the next one.
        std::string name = path;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // A file system without locks cannot be swept either: the file is
        // used unlocked there.
        struct stat info {};
        const bool failed = (LockRetrying(fd, LOCK_EX) != 0 && !LocksUnsupported(errno)) || ::fstat(fd, &info) != 0;
        if (failed) {
            // Removed while it is still ours: by name, before it is closed.
            const int error = errno;
            ::unlink(name.c_str());
            ::close(fd);
            // unlink() and close() may change errno; the caller gets the error of the lock or
            // fstat() call.
            errno = error;
            return -1;
        }
        if (info.st_nlink > 0) {
            // The caller's path changes only on success, from the pattern to the name made.
            path = std::move(name);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

std::string PartialFilePattern(const std::string &target) {
    return InFolder(FolderOf(target), "." + FileNameOf(target) + std::string(kPartMark) + "XXXXXX");
}

bool IsPartialFileName(std::string_view name) {
    // "." + at least one character + ".part-XXXXXX" filled in.
    const size_t tail = kPartMark.size() + kRandomPart.size();
    // The tail is 6 + 6 = 12 characters, so the shortest name accepted has 14, such as
    // ".a.part-Ab12Cd".
    return name.size() >= 2 + tail && name.front() == '.' &&
           FillsTempPattern(name.substr(name.size() - tail), std::string(kPartMark) + std::string(kRandomPart));
}

int OpenOwnFileForLockTest(int dirFd, const char *name, struct stat *seen) {
    struct stat found {};
    // Links, FIFOs and other users' files are turned away before the open. The name may still
    // change in between, so openat() refuses links and does not block, and seen lets the caller
    // compare.
    if (::fstatat(dirFd, name, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode) ||
        found.st_uid != ::geteuid())
        return -1;
    if (seen)
        *seen = found;
    return ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

void VisitOwnFiles(int dirFd, const std::function<bool(std::string_view)> &matches,
                   const std::function<void(const char *name, int fd, LockFound found)> &visit) {
    // closedir() closes the descriptor it was given, so a duplicate goes in and dirFd stays open
    // for the caller. The two share one read position, hence the rewind.
    DIR *dir = ::fdopendir(::dup(dirFd));
    if (!dir)
        return;
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (!matches(std::string_view(entry->d_name)))
            continue;
        struct stat seen {};
        const int fd = OpenOwnFileForLockTest(dirFd, entry->d_name, &seen);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Equal inode and device numbers show that fd is the very file whose type and owner were
        // checked.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == seen.st_ino && opened.st_dev == seen.st_dev) {
            // Stays Unknown when flock() fails for another reason, or when the name has meanwhile
            // gone or passed to another file; the sweep leaves such a file alone.
            LockFound found = LockFound::Unknown;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Only a lock we get proves the owner gone; the name must
                // still be the file we locked.
                struct stat now {};
                if (::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == opened.st_ino &&
                    now.st_dev == opened.st_dev)
                    found = LockFound::Unlocked;
            } else if (errno == EWOULDBLOCK) {
                found = LockFound::Held;
            }
            visit(entry->d_name, fd, found);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

int SweepUnlockedFiles(const std::string &folder, const std::function<bool(std::string_view)> &matches) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    int removed = 0;
    // The lock is held until the file is removed.
    VisitOwnFiles(dirFd, matches, [&](const char *name, int, LockFound found) {
        if (found == LockFound::Unlocked && ::unlinkat(dirFd, name, 0) == 0)
            ++removed;
    });
    ::close(dirFd);
    return removed;
}

int SweepPartialFilesOf(const std::string &target) {
    const std::string pattern = PartialFilePattern(target);
    const std::string name = FileNameOf(pattern);
    return SweepUnlockedFiles(FolderOf(pattern), [&](std::string_view found) { return FillsTempPattern(found, name); });
}

bool SyncFolderOf(const std::string &path) {
    const std::string folder = FolderOf(path);
    const int fd = RetryOnInterrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    // A file system that cannot sync a folder (EINVAL) has nothing to sync.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

mode_t ModeForReplacing(const std::string &target, mode_t newFileMode) {
    struct stat existing {};
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644 gives
    // 0644.
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return newFileMode;
}

bool ReplacingFile::Create(const std::string &targetPath) {
    // A reused object first gives up its unfinished file, which would otherwise stay behind, open
    // and locked.
    Discard();
    std::string name = PartialFilePattern(targetPath);
    fd = CreateLockedTempFile(name);
    if (fd < 0)
        return false;
    target = targetPath;
    tempPath = std::move(name);
    return true;
}

bool ReplacingFile::Sync() {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    return ::fsync(fd) == 0;
}

bool ReplacingFile::Commit() {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // After a failed rename, fd and tempPath stay set, so Discard can still remove the temporary
    // file.
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
        return false;
    ::close(fd);
    fd = -1;
    tempPath.clear();
    return SyncFolderOf(target);
}

// Does nothing after a successful rename, since Commit has set fd to -1. The name is removed
// before the close, while the lock still keeps sweeps away from it.
void ReplacingFile::Discard() {
    if (fd < 0)
        return;
    ::unlink(tempPath.c_str());
    ::close(fd);
    fd = -1;
    tempPath.clear();
}

} // namespace platform
