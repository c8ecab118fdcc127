// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A buffered AVIOContext that writes to the conversion's temporary file
// descriptor, with seeking for muxers that rewrite their header at the end.

#include "av_util.h"

#include <cstdint>

namespace transcoder {

class OutputIo {
public:
    explicit OutputIo(int fd);
    ~OutputIo();
    OutputIo(const OutputIo &) = delete;
    OutputIo &operator=(const OutputIo &) = delete;

    AVIOContext *Context() const { return context; }
    // Bytes in the file so far, counting what still waits in the buffer.
    int64_t Size() const;
    // Writes out the buffer; throws TranscodeError when a write or a seek
    // failed. A muxer goes on after a failed seek (the MP3 muxer would write
    // its Info header at the end instead of the start), so a failed seek
    // fails the output here.
    void Flush();

private:
    static int WritePacket(void *opaque, uint8_t *buffer, int size); // FFmpeg 5.1: not const
    static int64_t Seek(void *opaque, int64_t offset, int whence);

    int fd;
    int64_t position = 0;
    int64_t end = 0;
    int seekFailure = 0; // errno of the first failed seek
    AVIOContext *context = nullptr;
};

} // namespace transcoder
