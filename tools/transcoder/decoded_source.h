// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PCM from any audio input that FFmpeg's libraries read. Only the best audio
// stream is read; video and other streams are discarded unread. AMR-NB
// (.amr, and inside 3GP/MP4) sent with discontinuous transmission is decoded
// by the 3GPP reference decoder of opencore-amrnb, which gives comfort noise
// for SID frames and 20 ms of concealment for NO_DATA frames, where FFmpeg's
// own decoder drops both.

#include "input_io.h"
#include "pcm_source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transcoder {

class DecodedSource : public PcmSource {
public:
    // Opens the input, picks its audio stream and decodes the first frame, so
    // that an input without decodable audio fails here, before any output
    // exists. name is used for messages and for format detection by extension.
    DecodedSource(std::unique_ptr<InputIo> io, const std::string &name);

    const AVFrame *Next() override;
    int SampleRate() const override { return firstRate; }
    int Channels() const override { return firstChannels; }
    int64_t BitRate() const override { return bitRate; }
    // The part of the input's bytes decoded (the input is read from start to
    // end): up to the end of the last packet given to the decoder.
    double PartDone() const override;

private:
    // Decodes into frame; false at the end of the input.
    bool Decode();
    bool FeedDecoder();
    // Reads the next packet of our stream into packet; false at the end of
    // the input (or of what the demuxer can parse of it).
    bool ReadStreamPacket();
    // Whether an AMR-NB stream holds SID or NO_DATA frames; reads the input
    // again from its start afterwards.
    bool HasDtxFrames();
    bool AmrFileHasDtxFrames();
    bool PacketsHaveDtxFrames();
    // Decodes the AMR-NB frames of the next packets into frame.
    bool DecodeAmrNb();
    bool Usable(const AVFrame &frame) const;
    // Throws when a read or seek of the input has failed: the input is then
    // not known to end where the demuxer stopped.
    void ThrowIfReadFailed() const;

    // Closes the demuxer also when the constructor fails half-way.
    struct FormatHolder {
        AVFormatContext *context = nullptr;
        ~FormatHolder() { avformat_close_input(&context); }
    };

    std::unique_ptr<InputIo> io; // outlives the demuxer, which reads through it
    std::string name;
    FormatHolder demuxer;
    AVFormatContext *&format = demuxer.context;
    CodecContextPtr decoder; // null for AMR-NB, which amrNb decodes
    struct AmrNbDeleter {
        void operator()(void *state) const;
    };
    std::unique_ptr<void, AmrNbDeleter> amrNb;
    std::vector<int16_t> amrSamples; // the batch being decoded
    PacketPtr packet;
    FramePtr frame;
    int streamIndex = -1;
    bool demuxEnded = false;
    bool decoderDrained = false;
    bool havePending = false;
    int firstRate = 0;
    int firstChannels = 0;
    int64_t bitRate = 0;
    int64_t decodedFrames = 0;
    int64_t packetEnd = -1; // byte position; -1 while the demuxer gives none
    int64_t packetsWithoutAudio = 0;
    int errorsInARow = 0;
};

} // namespace transcoder
