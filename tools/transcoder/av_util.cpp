// SPDX-License-Identifier: GPL-3.0-or-later
#include "av_util.h"

#include <new>

namespace transcoder {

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
