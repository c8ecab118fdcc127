// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/exclusive_lock.h"

#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr long long kNsPerMs = 1000000;

// Nanoseconds, so that a wait is never cut short by the part of a
// millisecond that a whole-millisecond clock would drop at its start.
long long NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 * kNsPerMs + now.tv_nsec;
}

void SleepNs(long long ns) {
    const timespec pause{static_cast<time_t>(ns / (1000 * kNsPerMs)), static_cast<long>(ns % (1000 * kNsPerMs))};
    ::nanosleep(&pause, nullptr);
}

// fcntl() may answer a held lock with EACCES as well (POSIX allows both).
bool HeldByAnother(int error, bool fcntlLock) {
    return error == EWOULDBLOCK || error == EAGAIN || (fcntlLock && error == EACCES);
}

} // namespace

bool LocksUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

template <typename TryLock>
void ExclusiveLock::Wait(TryLock tryLock, bool fcntlLock, int waitMs) {
    const long long deadline = NowNs() + waitMs * kNsPerMs;
    // Short pauses first: a save holds its lock for a fraction of a second.
    long long pause = 5 * kNsPerMs;
    for (;;) {
        if (RetryOnInterrupt(tryLock) == 0) {
            state = State::Held;
            return;
        }
        error = errno;
        if (LocksUnsupported(error)) {
            state = State::Unsupported;
            return;
        }
        if (!HeldByAnother(error, fcntlLock)) {
            state = State::Failed;
            return;
        }
        const long long left = deadline - NowNs();
        if (left <= 0) {
            state = State::Busy;
            return;
        }
        SleepNs(std::min(pause, left));
        pause = std::min(pause * 2, 100 * kNsPerMs);
    }
}

ExclusiveLock ExclusiveLock::OnFolder(const std::string &folder, int waitMs) {
    ExclusiveLock lock;
    lock.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd < 0) {
        lock.error = errno;
        return lock;
    }
    lock.Wait([fd = lock.fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }, false, waitMs);
    return lock;
}

ExclusiveLock ExclusiveLock::OnLockFile(const std::string &path, mode_t mode, int waitMs) {
    ExclusiveLock lock;
    // Never through a link, never blocking on a FIFO put in its place.
    lock.fd = RetryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode); });
    if (lock.fd < 0) {
        lock.error = errno;
        return lock;
    }
    struct stat info {};
    const bool found = ::fstat(lock.fd, &info) == 0;
    if (!found || !S_ISREG(info.st_mode)) {
        // EINVAL here does not count as Unsupported: Wait never runs, so the state stays Failed.
        lock.error = found ? EINVAL : errno;
        ::close(lock.fd);
        // Keeps the destructor from closing the same number again, which could by then belong to
        // another file.
        lock.fd = -1;
        return lock;
    }
    lock.Wait(
        [fd = lock.fd] {
            // The zeroed l_start and l_len cover the whole file however long it grows, and
            // F_OFD_SETLK demands an l_pid of 0.
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            return ::fcntl(fd, F_OFD_SETLK, &whole);
        },
        true, waitMs);
    return lock;
}

ExclusiveLock::ExclusiveLock(ExclusiveLock &&other) noexcept
    : fd(std::exchange(other.fd, -1)), state(other.state), error(other.error) {}

ExclusiveLock &ExclusiveLock::operator=(ExclusiveLock &&other) noexcept {
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
        state = other.state;
        error = other.error;
    }
    return *this;
}

ExclusiveLock::~ExclusiveLock() {
    if (fd >= 0)
        ::close(fd); // drops the lock
}

} // namespace platform
