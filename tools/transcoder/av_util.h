// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers around FFmpeg's C API: owning pointers and error texts.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

namespace transcoder {

struct CodecContextDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

// FFmpeg's text for an AVERROR code.
std::string AvErrorText(int code);

// Caps the size of any one block FFmpeg's own allocator hands out (see
// kLargestLibraryAllocation in av_util.cpp). Called before any input is parsed.
void CapLibraryAllocations();

// Allocations that cannot fail quietly: they throw std::bad_alloc.
FramePtr MakeFrame();
PacketPtr MakePacket();

} // namespace transcoder
