// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring a job's output file: opened and measured through its descriptor,
// so that a file that cannot be opened raises rather than reads as empty.
// The descriptor is a path-only one (O_PATH): the window reads no byte a job
// wrote, and the size needs no read right.
#include "app/amr_form.h"

#include "platform/app_error.h"
#include "platform/file_system.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t TAMRForm::FileSizeOf(const QString &path) {
    const QByteArray native = platform::NativePath(path);
    const auto failure = [&path](int error) {
        return platform::AppError(
            QStringLiteral("Can't read the size of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    };
    const int fd = open(native.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        throw failure(errno);
    struct stat st {};
    const bool measured = fstat(fd, &st) == 0;
    const int measureError = errno;
    const bool closed = ::close(fd) == 0;
    if (!measured)
        throw failure(measureError);
    if (!closed)
        throw failure(errno);
    return int64_t(st.st_size);
}
