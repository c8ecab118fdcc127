// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An exclusive lock that serialises the windows of a user, waited for no
// longer than a bound, with one rule for every outcome:
//   Held         the lock is ours until the object is destroyed.
//   Unsupported  the file system gives no locks (ENOLCK, EOPNOTSUPP, ENOSYS,
//                EINVAL): the work goes on unlocked. Everything it writes is
//                still atomic, it is only not serialised with another
//                window's, and the same file system gives no other window a
//                lock either.
//   Busy         another process held the lock for the whole bound (a
//                stopped window, or a stranger): the caller gives up rather
//                than hang, and says so where it matters.
//   Failed       the folder or lock file cannot be opened, or the lock call
//                failed otherwise (EIO): the caller gives up; errno tells why.
//
// Plain POSIX, shared by the program and the transcoder.

#include <string>
#include <sys/types.h>

namespace platform {

// How long a lock is waited for. A save holds its store's lock for well
// under a second even with 100,000 entries; five seconds is many times
// that, and still short of the time a desktop session gives its programs
// at logout.
constexpr int kLockWaitMs = 5000;

// True for the errors of a lock call on a file system that gives no locks.
[[nodiscard]] bool LocksUnsupported(int error);

class ExclusiveLock {
public:
    enum class State { Held, Unsupported, Busy, Failed };

    // flock() on the folder itself. A folder lock leaves no file behind,
    // which the private temporary folder needs: it is removed when empty.
    static ExclusiveLock OnFolder(const std::string &folder, int waitMs = kLockWaitMs);
    // An open-file-description lock (fcntl F_OFD_SETLK) on a lock file,
    // made with mode when missing. It needs the file open for writing, so
    // only those who may write the store can hold it, and it works where
    // flock() does not (network file systems lock through fcntl).
    static ExclusiveLock OnLockFile(const std::string &path, mode_t mode, int waitMs = kLockWaitMs);

    ExclusiveLock(ExclusiveLock &&other) noexcept;
    ExclusiveLock &operator=(ExclusiveLock &&other) noexcept;
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;
    ~ExclusiveLock();

    State Outcome() const { return state; }
    // Held or Unsupported: the work may go on.
    bool MayProceed() const { return state == State::Held || state == State::Unsupported; }
    // The open folder or lock file; -1 when it could not be opened.
    int Fd() const { return fd; }
    // The errno of a Busy or Failed outcome.
    int Error() const { return error; }

private:
    ExclusiveLock() = default;
    // Tries tryLock() (fcntlLock: an fcntl() lock) until it succeeds, fails otherwise than with "held",
    // or waitMs have passed, and sets state and error by the rule above.
    template <typename TryLock>
    void Wait(TryLock tryLock, bool fcntlLock, int waitMs);

    int fd = -1;
    State state = State::Failed;
    int error = 0;
};

} // namespace platform
