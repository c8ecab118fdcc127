// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_io.h"

#include "transcode_error.h"

#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <unistd.h>

namespace transcoder {
namespace {
constexpr int kIoBufferSize = 64 * 1024;
}

OutputIo::OutputIo(int output) : fd(output) {
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer)
        throw std::bad_alloc();
    context = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &OutputIo::WritePacket, &OutputIo::Seek);
    if (!context) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    context->seekable = AVIO_SEEKABLE_NORMAL;
    // Muxers mark a flush point after each packet or page, which writes out
    // whatever the buffer holds unless it holds this much: without it, every
    // packet would be a write call of its own. The buffer now reaches the
    // file only when full, when a muxer seeks, and at the end.
    context->min_packet_size = kIoBufferSize;
}

OutputIo::~OutputIo() {
    av_freep(&context->buffer);
    avio_context_free(&context);
}

int64_t OutputIo::Size() const { return std::max(end, avio_tell(context)); }

void OutputIo::Flush() {
    avio_flush(context);
    if (context->error < 0)
        throw TranscodeError("cannot write the output file: " + AvErrorText(context->error));
    if (seekFailure != 0)
        throw TranscodeError("cannot write the output file: " + AvErrorText(AVERROR(seekFailure)));
}

int OutputIo::WritePacket(void *opaque, uint8_t *buffer, int size) {
    auto *self = static_cast<OutputIo *>(opaque);
    if (!platform::WriteFully(self->fd, buffer, static_cast<size_t>(size)))
        return AVERROR(errno);
    self->position += size;
    self->end = std::max(self->end, self->position);
    return size;
}

int64_t OutputIo::Seek(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<OutputIo *>(opaque);
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return self->end;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->position + offset;
        break;
    case SEEK_END:
        target = self->end + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    const int error = target < 0 ? EINVAL : ::lseek(self->fd, static_cast<off_t>(target), SEEK_SET) < 0 ? errno : 0;
    if (error != 0) {
        if (self->seekFailure == 0)
            self->seekFailure = error;
        return AVERROR(error);
    }
    self->position = target;
    return target;
}

} // namespace transcoder
