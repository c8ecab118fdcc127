// SPDX-License-Identifier: GPL-3.0-or-later
#include "rm_header_fix.h"

#include "transcode_error.h"

#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace transcoder {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderRead = size_t{64} * 1024;
constexpr size_t kPacketBlock = size_t{256} * 1024;
constexpr size_t kPacketHeader = 12; // version, length, stream, timestamp, reserved, flags

uint32_t Get(const Bytes &b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

void Put(Bytes &b, size_t at, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        b[at + i] = static_cast<uint8_t>(value);
}

bool IsId(const Bytes &b, size_t at, const char *id) {
    if (at + 4 > b.size())
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (b[at + i] != static_cast<uint8_t>(id[i]))
            return false;
    return true;
}

[[noreturn]] void ThrowIoFailure() {
    throw TranscodeError(std::string("cannot write the output file: ") + std::strerror(errno));
}

// Reads up to count bytes; false when none are there. A failed read throws:
// the header would keep its times of 0.
bool ReadAt(int fd, Bytes &b, size_t count, int64_t at) {
    b.resize(count);
    const ssize_t done = platform::ReadFully(fd, b.data(), count, static_cast<off_t>(at));
    if (done < 0)
        ThrowIoFailure();
    b.resize(static_cast<size_t>(done));
    return done > 0;
}

void WriteAt(int fd, const Bytes &b, int64_t at) {
    if (!platform::WriteFully(fd, b.data(), b.size(), static_cast<off_t>(at)))
        ThrowIoFailure();
}

uint32_t MillisAt(const RealAudioStream &stream, uint64_t frames) {
    return static_cast<uint32_t>(frames * 1000 * static_cast<uint64_t>(stream.frameSamples) /
                                 static_cast<uint64_t>(stream.sampleRate));
}

// Where the header chunks PROP, MDPR and DATA begin in head; all zero when a
// chunk is malformed or the file holds more than one stream (not ours).
struct HeaderChunks {
    size_t prop = 0, mdpr = 0, data = 0;
};
HeaderChunks FindHeaderChunks(const Bytes &head) {
    HeaderChunks chunks;
    for (size_t at = 0; at + 10 <= head.size() && !chunks.data;) {
        const uint32_t size = Get(head, at + 4, 4);
        if (size < 10)
            return {};
        if (IsId(head, at, "PROP"))
            chunks.prop = at;
        else if (IsId(head, at, "MDPR") && chunks.mdpr)
            return {};
        else if (IsId(head, at, "MDPR"))
            chunks.mdpr = at;
        else if (IsId(head, at, "DATA"))
            chunks.data = at;
        at += size;
    }
    return chunks;
}

// Gives the packets in [at, dataEnd) timestamps in milliseconds from their
// frame number; false on a malformed packet.
bool RestampPackets(int fd, const RealAudioStream &stream, int64_t at, int64_t dataEnd, uint64_t &packets) {
    Bytes block;
    while (at + static_cast<int64_t>(kPacketHeader) <= dataEnd) {
        if (!ReadAt(fd, block, static_cast<size_t>(std::min<int64_t>(kPacketBlock, dataEnd - at)), at))
            return false;
        size_t p = 0;
        while (p + kPacketHeader <= block.size()) {
            const uint32_t length = Get(block, p + 2, 2);
            if (Get(block, p, 2) != 0 || length < kPacketHeader) {
                WriteAt(fd, block, at); // the packets before are right already
                return false;
            }
            if (p + length > block.size() && p > 0)
                break; // finish it with the next block
            Put(block, p + 6, MillisAt(stream, packets++), 4);
            p += length;
        }
        WriteAt(fd, block, at);
        at += static_cast<int64_t>(std::max<size_t>(p, 1));
    }
    return true;
}

} // namespace

bool FixRealMediaTimes(int fd, const RealAudioStream &stream) {
    if (stream.frameSamples <= 0 || stream.sampleRate <= 0)
        return false;

    // The header chunks: .RMF, PROP, CONT, MDPR, then DATA with the packets.
    Bytes head;
    if (!ReadAt(fd, head, kHeaderRead, 0) || !IsId(head, 0, ".RMF"))
        return false;
    const auto [prop, mdpr, data] = FindHeaderChunks(head);
    if (!prop || !mdpr || !data || data + 18 > head.size() || prop + 50 > head.size() || mdpr + 41 > head.size())
        return false;
    // The stream header's description and MIME type (each a length byte and
    // text), the type-specific data's length, then that data.
    const size_t mime = mdpr + 40 + 1 + head[mdpr + 40];
    if (mime + 1 > head.size())
        return false;
    const size_t ra = mime + 1 + head[mime] + 4;
    const bool realAudio4 = ra + 44 <= head.size() && IsId(head, ra, ".ra\xfd") && Get(head, ra + 4, 2) == 4;

    const int64_t dataEnd = static_cast<int64_t>(data) + Get(head, data + 4, 4);
    uint64_t packets = 0;
    if (!RestampPackets(fd, stream, static_cast<int64_t>(data) + 18, dataEnd, packets))
        return false;

    const uint32_t duration = MillisAt(stream, packets);
    Put(head, prop + 30, duration, 4);
    Put(head, mdpr + 36, duration, 4);
    if (realAudio4) {
        const auto frameBytes =
            static_cast<uint32_t>(stream.bitRate * stream.frameSamples / (int64_t{8} * stream.sampleRate));
        Put(head, ra + 24, frameBytes, 4);
        Put(head, ra + 42, frameBytes, 2);
    }
    head.resize(data);
    WriteAt(fd, head, 0);
    return true;
}

} // namespace transcoder
