// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temporary files that tell a live writer from a dead one. The writer holds
// an exclusive advisory lock (flock) on its file for as long as the file is
// in use; the kernel drops the lock when the writer ends, however it ends
// (SIGKILL, a crash, the out-of-memory killer), so a file that nobody holds
// locked was left behind by a process that is gone and may be removed.
//
// Plain POSIX, shared by the program and the transcoder.

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace platform {

// flock(), tried again when a signal interrupts it; 0 or -1 with errno set.
int LockRetrying(int fd, int operation);

// True when name is the file name of mkstemp() pattern (which ends in
// "XXXXXX") with six letters or digits in place of the X's.
[[nodiscard]] bool FillsTempPattern(std::string_view name, std::string_view pattern);

// Creates a new file from a mkstemp() pattern (ending in "XXXXXX"), open
// read-write and close-on-exec, and locks it. On success `path` holds the
// file's name and its descriptor is answered; -1 with errno set otherwise,
// and no file is left.
// The lock lasts while this open file has a descriptor, so a writer renames
// the file into place before it closes it.
int CreateLockedTempFile(std::string &path);

// The pattern of a temporary file written beside target, "<folder>/.<name>.part-XXXXXX".
std::string PartialFilePattern(const std::string &target);
// True for the names that PartialFilePattern() makes.
[[nodiscard]] bool IsPartialFileName(std::string_view name);

// Opens the entry name of the folder open as dirFd, to test its lock, when it
// is a regular file this user owns: read-only, not through a symbolic link,
// without blocking, close-on-exec. Answers the descriptor, and in `seen` (if
// given) the entry's status as found by name; -1 otherwise.
int OpenOwnFileForLockTest(int dirFd, const char *name, struct stat *seen = nullptr);

// Whether a process holds a file locked, as a non-blocking flock() finds it.
enum class LockFound {
    Unlocked, // nobody held it: the caller now holds the lock, until it closes fd
    Held,     // a live process holds it
    Unknown,  // the lock could not be tested (a file system without locks)
};

// Calls visit(name, fd, found) for each regular file of the folder open as
// dirFd that this user owns and whose name `matches` accepts, with the file
// open read-only as fd (closed after the call). An Unlocked file is still the
// one at name when visit runs.
void VisitOwnFiles(int dirFd, const std::function<bool(std::string_view)> &matches,
                   const std::function<void(const char *name, int fd, LockFound found)> &visit);

// Removes each regular file of folder that this user owns, whose name
// `matches` accepts and that no process holds locked. Answers the number of
// files removed.
int SweepUnlockedFiles(const std::string &folder, const std::function<bool(std::string_view)> &matches);
// Removes the temporary files (PartialFilePattern) beside target that
// writers which were killed left; a running writer's file is locked and stays.
int SweepPartialFilesOf(const std::string &target);

// fsync() on the folder that holds path, so that a rename into it lasts
// through a crash. False with errno set otherwise.
[[nodiscard]] bool SyncFolderOf(const std::string &path);

// The mode a file written over target should get: that of the regular file
// there now, or newFileMode when there is none.
mode_t ModeForReplacing(const std::string &target, mode_t newFileMode);

// A locked temporary file beside a target, made from PartialFilePattern(),
// that replaces the target when committed and is removed otherwise.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { Discard(); }
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the temporary file for target; false with errno set otherwise.
    [[nodiscard]] bool Create(const std::string &target);
    int Fd() const { return fd; }
    const std::string &Path() const { return tempPath; }

    // fsync(): the file's data is on disk, and any write error the rename
    // would hide is reported. False with errno set otherwise.
    [[nodiscard]] bool Sync();
    // After Sync(): renames over the target while the file is still open (a
    // closed one is unlocked and may be swept by another run under its
    // temporary name), then fsync() on the folder, so that the new name
    // lasts. False with errno set otherwise: before the rename the file
    // stays, to be discarded; after it (the folder's sync failed) the target
    // is the new file, but may not survive a crash.
    [[nodiscard]] bool Commit();
    // Removes the file unless committed; unlinked before it is closed, while
    // the lock still marks it as ours.
    void Discard();

private:
    std::string target;
    std::string tempPath;
    int fd = -1;
};

} // namespace platform
