// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads and writes that carry on when a signal interrupts them, and the
// process's file mode mask read without changing it.
//
// Plain POSIX, shared by the program and the transcoder.

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

namespace platform {

// Calls call() again for as long as it fails with EINTR; answers its last result.
template <typename Call>
auto RetryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// read() that carries on after an interruption.
ssize_t ReadRetrying(int fd, void *buffer, size_t size);

// Reads until size bytes are in or the file ends, from offset (pread) or, for
// offset -1, from the file's position. Answers the bytes read, or -1 with
// errno set when a read fails.
ssize_t ReadFully(int fd, void *buffer, size_t size, off_t offset = -1);

// Writes all of data, at offset (pwrite) or, for offset -1, at the file's
// position. False with errno set otherwise (EIO when the file takes nothing).
bool WriteFully(int fd, const void *data, size_t size, off_t offset = -1);

// The process's umask, read from /proc without setting it: setting it, even
// briefly, would change the mode of files other threads create meanwhile.
// 022 when /proc cannot tell.
mode_t CurrentUmask();

} // namespace platform
