// SPDX-License-Identifier: GPL-3.0-or-later
#include "input_io.h"

#include "transcode_error.h"

#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace transcoder {
namespace {
// Connects FFmpeg's read and seek callbacks to a file or a block of memory. The static callbacks
// get the object back from the opaque pointer, turn each seek into an absolute offset and call the
// virtual methods, which keep their own position. OpenInputFile checks the descriptor it has
// opened, then hands it to the file reader, which closes it.
constexpr int kIoBufferSize = 64 * 1024;
}

InputIo::~InputIo() {
    if (context) {
        // FFmpeg may have replaced the buffer given at creation, so the context's current one is
        // freed; avio_context_free leaves it alone.
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
}

void InputIo::CreateContext() {
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer)
        throw std::bad_alloc();
    context = avio_alloc_context(buffer, kIoBufferSize, 0, this, &InputIo::ReadPacket, nullptr, &InputIo::Seek);
    if (!context) {
        av_free(buffer);
        throw std::bad_alloc();
    }
}

int InputIo::ReadPacket(void *opaque, uint8_t *buffer, int size) {
    const int n = static_cast<InputIo *>(opaque)->Read(buffer, size);
    // FFmpeg wants the end as an error code, not as a count of 0.
    return n == 0 ? AVERROR_EOF : n;
}

int64_t InputIo::Seek(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<InputIo *>(opaque);
    // AVSEEK_FORCE is only a hint added to whence; left in, it would match no case.
    switch (whence & ~AVSEEK_FORCE) {
    // A question about the size, which moves nothing.
    case AVSEEK_SIZE:
        return self->Size();
    case SEEK_SET:
        return self->SeekTo(offset);
    case SEEK_CUR:
        return self->SeekTo(self->Position() + offset);
    case SEEK_END:
        // Offsets from the end are usually negative: -128 in a file of 1000 bytes seeks to 872.
        return self->SeekTo(self->Size() + offset);
    default:
        return AVERROR(EINVAL);
    }
}

FileInputIo::FileInputIo(int opened, const struct stat &status) : fd(opened), info(status) { CreateContext(); }

FileInputIo::~FileInputIo() { ::close(fd); }

int FileInputIo::Read(uint8_t *buffer, int size) {
    const ssize_t n = platform::ReadRetrying(fd, buffer, static_cast<size_t>(size));
    if (n < 0) {
        RecordFailure(errno);
        return AVERROR(errno);
    }
    position += n;
    return static_cast<int>(n);
}

int64_t FileInputIo::SeekTo(int64_t offset) {
    // Refused without being recorded: a target before the start is a bad request, not a sign of a
    // damaged disk.
    if (offset < 0)
        return AVERROR(EINVAL);
    const off_t result = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (result < 0) {
        RecordFailure(errno);
        return AVERROR(errno);
    }
    position = result;
    return result;
}

MemoryInputIo::MemoryInputIo(const uint8_t *bytes, size_t count) : data(bytes), size(count) { CreateContext(); }

int MemoryInputIo::Read(uint8_t *buffer, int wanted) {
    const int64_t left = static_cast<int64_t>(size) - position;
    // With 10 bytes left and 64 wanted, n is 10. A position past the end makes left negative,
    // which clamps to 0 and so reads as the end.
    const int n = static_cast<int>(std::clamp<int64_t>(left, 0, wanted));
    if (n > 0)
        std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t MemoryInputIo::SeekTo(int64_t offset) {
    if (offset < 0)
        return AVERROR(EINVAL);
    position = offset;
    return offset;
}

std::unique_ptr<FileInputIo> OpenInputFile(const std::string &path) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; a regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw TranscodeError(path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved because close may change errno.
        const int error = errno;
        ::close(fd);
        throw TranscodeError(path + ": " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw TranscodeError(path + (S_ISDIR(info.st_mode) ? ": Is a directory" : ": Not a regular file"));
    }
    if (info.st_size == 0) {
        ::close(fd);
        throw TranscodeError(path + ": File is empty");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor now belongs to the returned object.
    return std::make_unique<FileInputIo>(fd, info);
}

} // namespace transcoder
