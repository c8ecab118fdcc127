// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

// Wraps read and write calls so that signals and short transfers don't reach the caller, and finds
// the process's umask. The two "Fully" functions loop until size bytes are done, and take a
// negative offset to mean the descriptor's own position; otherwise pread() and pwrite() leave that
// position alone.
ssize_t ReadRetrying(int fd, void *buffer, size_t size) {
    return RetryOnInterrupt([&] { return ::read(fd, buffer, size); });
}

// A result below size means the end of the file came first: asked for 10 bytes with 4 left, it
// answers 4.
ssize_t ReadFully(int fd, void *buffer, size_t size, off_t offset) {
    auto *bytes = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = RetryOnInterrupt([&] {
            return offset < 0 ? ::read(fd, bytes + done, size - done)
                              : ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const void *data, size_t size, off_t offset) {
    const auto *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = RetryOnInterrupt([&] {
            return offset < 0 ? ::write(fd, bytes + done, size - done)
                              : ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        });
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

mode_t CurrentUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 022;
    char text[4096];
    const ssize_t n = ReadFully(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 022;
    text[n] = '\0';
    // "Umask:\t0022", in the kernel's status text since Linux 4.7.
    const char *line = std::strstr(text, "\nUmask:");
    if (!line)
        return 022;
    // The 7 skips the newline and "Umask:"; strtoul() passes over the tab and reads octal, so
    // "0022" gives 022, which is 18 in decimal.
    return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
}

} // namespace platform
