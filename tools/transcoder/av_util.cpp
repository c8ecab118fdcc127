// SPDX-License-Identifier: GPL-3.0-or-later
#include "av_util.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <new>

namespace transcoder {
namespace {

// A header field that claims gigabytes (a WAV INFO sub-chunk of 0x7F000000
// bytes) makes FFmpeg's WAV reader allocate and zero that much at once, which
// the 4 GiB address-space limit lets through. The cap is far from what a real
// job needs: bisected with real jobs (AMR, MP3, WAV, OGG, WMA and RM inputs of
// 10 minutes and 2 hours and a 44.1 kHz stereo WAV, each to AMR, MP3, WAV,
// OGG, WMA, RM and MIDI; a 29-minute MIDI file to each; an MP3 with a 5.5 MB
// cover picture), the largest single block FFmpeg's allocator hands out is
// 256 KiB (the Vorbis decoder's set-up), 172 KiB for the WMA encoder and
// 84 KiB otherwise, at any length. 16 MiB is 64 times the largest, room for a
// deep format probe (1 MiB at most) and large tags, and a 128th of that claim.
// A picture in a tag larger than the cap is left out; the audio is not.
// It bounds FFmpeg's own allocator only (av_malloc and its kin): what LAME,
// libvorbis, opencore-amr and FluidSynth allocate themselves is held by the
// address-space limit alone.
constexpr size_t kLargestLibraryAllocation = size_t{16} << 20;

} // namespace

void CapLibraryAllocations() { av_max_alloc(kLargestLibraryAllocation); }

std::string AvErrorText(int code) {
    // av_strerror writes a generic text even for a code it does not know, so its result needs no
    // check.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

FramePtr MakeFrame() {
    // Owned from the start; a null pointer never reaches the deleter.
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

PacketPtr MakePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

} // namespace transcoder
