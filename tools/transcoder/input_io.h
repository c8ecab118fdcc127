// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Input bytes for the demuxer, served through our own AVIOContext so that a
// path is never read as a protocol URL ("http:", "concat:", ...) and the
// checked file descriptor is the one that is read. Memory input lets the
// fuzzer drive the same demux and decode path.

#include "av_util.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace transcoder {

class InputIo {
public:
    virtual ~InputIo();
    // The AVIOContext for avformat_open_input (owned by this object).
    AVIOContext *Context() const { return context; }
    // Total size in bytes.
    virtual int64_t Size() const = 0;
    // The errno of the first read or seek of the file that failed, 0 while
    // none has. FFmpeg's demuxers take a failed read for the end of the
    // input and may carry on after a failed seek, so this is what tells a
    // damaged disk from the end of the file.
    int Failure() const { return failure; }

protected:
    void CreateContext();
    virtual int Read(uint8_t *buffer, int size) = 0;
    // Seeks to an absolute offset; answers the new offset or a negative AVERROR.
    virtual int64_t SeekTo(int64_t offset) = 0;
    virtual int64_t Position() const = 0;
    void RecordFailure(int error) {
        if (failure == 0)
            failure = error;
    }

private:
    static int ReadPacket(void *opaque, uint8_t *buffer, int size);
    static int64_t Seek(void *opaque, int64_t offset, int whence);
    AVIOContext *context = nullptr;
    int failure = 0;
};

// A regular file, opened and checked by OpenInputFile.
class FileInputIo : public InputIo {
public:
    FileInputIo(int fd, const struct stat &info);
    ~FileInputIo() override;
    int64_t Size() const override { return info.st_size; }
    const struct stat &Info() const { return info; }
    int Fd() const { return fd; }

protected:
    int Read(uint8_t *buffer, int size) override;
    int64_t SeekTo(int64_t offset) override;
    int64_t Position() const override { return position; }

private:
    int fd;
    struct stat info;
    int64_t position = 0;
};

class MemoryInputIo : public InputIo {
public:
    MemoryInputIo(const uint8_t *data, size_t size);
    int64_t Size() const override { return static_cast<int64_t>(size); }

protected:
    int Read(uint8_t *buffer, int size) override;
    int64_t SeekTo(int64_t offset) override;
    int64_t Position() const override { return position; }

private:
    const uint8_t *data;
    size_t size;
    int64_t position = 0;
};

// Opens path for reading; throws TranscodeError with a clear reason when it is
// missing, unreadable, a directory or anything but a regular file (a FIFO or a
// device could block or never end).
std::unique_ptr<FileInputIo> OpenInputFile(const std::string &path);

} // namespace transcoder
