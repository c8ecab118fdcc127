// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder_sink.h"

#include "rm_header_fix.h"
#include "transcode_error.h"

#include <algorithm>
#include <cstring>
#include <optional>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

namespace transcoder {
namespace {

// The encoder's sample format: planar float where offered (what most
// decoders give, so the resampler has least to do), else its first.
AVSampleFormat ChooseSampleFormat(const AVCodec &codec) {
    // A null list means the codec does not state its formats, so 16-bit interleaved is taken.
    if (!codec.sample_fmts)
        return AV_SAMPLE_FMT_S16;
    // The order of preference wins over the codec's own order: a codec listing S16 before FLTP
    // still gets FLTP.
    for (AVSampleFormat preferred : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16})
        for (const AVSampleFormat *f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == preferred)
                return preferred;
    return codec.sample_fmts[0];
}

// Samples per frame for encoders that take any count.
constexpr int kVariableFrameSize = 4096;

// libavformat's probe rates an MPEG audio stream above what a file name's
// extension gives only when it finds seven frames in a row at its start (the
// Info frame that the muxer writes first counts). A shorter stream gets no
// more than formats whose probe matches a few bytes by chance (an H.263
// picture start code inside the audio data), and a tie leaves the file
// unidentified whatever its name: FFmpeg-based players refuse it. A shorter
// stream is therefore lengthened with silent frames, and the Info frame's
// LAME tag declares them, so decoders that trim by it (FFmpeg's, libmpg123)
// give the same samples as before: after its last frame as padding, and
// where the padding field is full (at MPEG-1 rates, 1152 samples a frame, it
// holds three frames at most) before its first as encoder delay.
constexpr int kProbedFrames = 7;
constexpr int kProbedAudioFrames = kProbedFrames - 1;
// The LAME tag's delay and padding fields: 12 bits each. The padding counts
// the decoder's delay of 529 samples besides the encoder's padding; the delay
// is the encoder's initial padding less those 529.
constexpr int kMaxTagField = 4095;
constexpr int kDecoderDelay = 529;

struct Mp3Frame {
    uint32_t header = 0; // without the padding byte and the CRC
    int samples = 0;
    int bytes = 0; // without the padding byte
};

// The frame a layer III packet starts with, or nothing for any other data.
std::optional<Mp3Frame> ParseMp3Frame(const AVPacket &packet) {
    if (packet.size < 4)
        return std::nullopt;
    const uint32_t header = AV_RB32(packet.data);
    const int version = static_cast<int>((header >> 19) & 3); // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = static_cast<int>((header >> 17) & 3);   // 1: layer III
    const int bitRateIndex = static_cast<int>((header >> 12) & 15);
    const int rateIndex = static_cast<int>((header >> 10) & 3);
    if ((header & 0xffe00000u) != 0xffe00000u || version == 1 || layer != 1 || bitRateIndex == 0 ||
        bitRateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static const int kMpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kMpeg1Rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = kMpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitRateIndex];
    Mp3Frame frame;
    frame.header = (header & ~(1u << 9)) | (1u << 16);
    frame.samples = mpeg1 ? 1152 : 576;
    frame.bytes = (mpeg1 ? 144000 : 72000) * kbps / rate;
    return frame;
}

// Samples the encoder padded the packet's end with, from its side data.
uint32_t DiscardedAtEnd(const AVPacket &packet) {
    size_t size = 0;
    const uint8_t *skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    return skip && size >= 10 ? AV_RL32(skip + 4) : 0;
}

} // namespace

EncoderSink::EncoderSink(const OutputPlan &plan, int output) : fd(output), io(output), packet(MakePacket()) {
    int ret = avformat_alloc_output_context2(&muxer, plan.muxer, nullptr, nullptr);
    if (ret < 0 || !muxer)
        throw TranscodeError("cannot set up the output format: " + AvErrorText(ret));
    muxer->pb = io.Context();
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    muxer->flags |= AVFMT_FLAG_BITEXACT; // no encoder version strings in the file
    isMp3 = std::strcmp(muxer->oformat->name, "mp3") == 0;

    stream = avformat_new_stream(muxer, nullptr);
    if (!stream)
        throw std::bad_alloc();

    const AVCodec &codec = *plan.encoder;
    encoder.reset(avcodec_alloc_context3(&codec));
    if (!encoder)
        throw std::bad_alloc();
    encoder->sample_rate = plan.sampleRate;
    av_channel_layout_default(&encoder->ch_layout, plan.channels);
    encoder->sample_fmt = ChooseSampleFormat(codec);
    encoder->time_base = AVRational{1, plan.sampleRate};
    if (plan.bitRate > 0)
        encoder->bit_rate = plan.bitRate;
    if (plan.vorbisQuality > 0) {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = plan.vorbisQuality * FF_QP2LAMBDA;
    }
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    ret = avcodec_open2(encoder.get(), &codec, nullptr);
    if (ret < 0)
        throw TranscodeError(std::string("cannot open the ") + codec.name + " encoder: " + AvErrorText(ret));
    frameSize = (codec.capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder->frame_size <= 0
                    ? kVariableFrameSize
                    : encoder->frame_size;

    ret = avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if (ret < 0)
        throw TranscodeError("cannot set up the output stream: " + AvErrorText(ret));
    stream->time_base = encoder->time_base;

    ret = avformat_write_header(muxer, nullptr);
    if (ret < 0)
        throw TranscodeError(std::string("cannot write the ") + muxer->oformat->name + " header: " + AvErrorText(ret));
    waiting = isMp3;
}

EncoderSink::~EncoderSink() {
    if (muxer)
        avformat_free_context(muxer); // pb belongs to io
}

// Any timestamp the frame came with is replaced by the running sample count: frames of 1024
// samples get 0, 1024, 2048.
void EncoderSink::Write(AVFrame &frame) {
    frame.pts = nextPts;
    nextPts += frame.nb_samples;
    Send(&frame);
}

void EncoderSink::Send(const AVFrame *frame) {
    int ret = avcodec_send_frame(encoder.get(), frame);
    if (ret < 0)
        throw TranscodeError(std::string("encoding failed: ") + AvErrorText(ret));
    for (;;) {
        ret = avcodec_receive_packet(encoder.get(), packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw TranscodeError(std::string("encoding failed: ") + AvErrorText(ret));
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        Mux(*packet);
    }
}

void EncoderSink::Mux(AVPacket &encoded) {
    if (!waiting) {
        WritePacket(encoded);
        return;
    }
    early.push_back(MakePacket());
    av_packet_move_ref(early.back().get(), &encoded);
    if (static_cast<int>(early.size()) >= kProbedAudioFrames)
        WriteEarlyPackets();
}

void EncoderSink::WriteEarlyPackets() {
    waiting = false;
    for (PacketPtr &waitingPacket : early)
        WritePacket(*waitingPacket);
    early.clear();
}

void EncoderSink::WritePacket(AVPacket &encoded) {
    const int ret = av_write_frame(muxer, &encoded);
    av_packet_unref(&encoded);
    if (ret < 0)
        throw TranscodeError("cannot write the output file: " + AvErrorText(ret));
}

// A header and zeros: no side information and no main data, so the frame
// decodes to silence and borrows nothing from the reservoir. The muxer takes
// the LAME tag's delay from the first packet's samples skipped at its start
// (skipped), and its padding from the last packet's at its end (padding).
void EncoderSink::WriteSilentFrame(uint32_t header, int bytes, int64_t pts, int64_t duration, int64_t skipped,
                                   int64_t padding) {
    if (av_new_packet(packet.get(), bytes) < 0)
        throw std::bad_alloc();
    std::memset(packet->data, 0, static_cast<size_t>(bytes));
    AV_WB32(packet->data, header);
    packet->stream_index = stream->index;
    packet->pts = packet->dts = pts;
    packet->duration = duration;
    if (skipped > 0 || padding > 0) {
        uint8_t *skip = av_packet_new_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!skip)
            throw std::bad_alloc();
        AV_WL32(skip, static_cast<uint32_t>(skipped));
        AV_WL32(skip + 4, static_cast<uint32_t>(padding));
        skip[8] = skip[9] = 0;
    }
    WritePacket(*packet);
}

void EncoderSink::FinishMp3() {
    if (!waiting)
        return;
    const int frames = static_cast<int>(early.size());
    const std::optional<Mp3Frame> frame = frames > 0 ? ParseMp3Frame(*early.back()) : std::nullopt;
    if (!frame) {
        WriteEarlyPackets();
        return;
    }
    // As many silent frames as needed, after the last frame as far as the
    // padding field can declare them, the rest before the first as far as the
    // delay field can.
    const int needed = kProbedAudioFrames - frames;
    const int64_t discarded = DiscardedAtEnd(*early.back());
    const int64_t roomAfter = std::max<int64_t>((kMaxTagField - kDecoderDelay - discarded) / frame->samples, 0);
    const int after = static_cast<int>(std::min<int64_t>(needed, roomAfter));
    const int64_t delay = std::max(encoder->initial_padding - kDecoderDelay, 0);
    const int64_t roomBefore = std::max<int64_t>((kMaxTagField - delay) / frame->samples, 0);
    const int before = static_cast<int>(std::min<int64_t>(needed - after, roomBefore));

    const int64_t step = av_rescale_q(frame->samples, AVRational{1, encoder->sample_rate}, stream->time_base);
    const int64_t firstPts = early.front()->pts;
    const int64_t lastPts = early.back()->pts;
    for (int i = before; i >= 1; --i)
        WriteSilentFrame(frame->header, frame->bytes, firstPts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : firstPts - i * step,
                         step, i == before ? encoder->initial_padding + int64_t{before} * frame->samples : 0, 0);
    WriteEarlyPackets();
    for (int i = 1; i <= after; ++i)
        WriteSilentFrame(frame->header, frame->bytes, lastPts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : lastPts + i * step,
                         step, 0, i == after ? discarded + int64_t{after} * frame->samples : 0);
}

void EncoderSink::Finish() {
    Send(nullptr);
    if (isMp3)
        FinishMp3();
    const int ret = av_write_trailer(muxer);
    if (ret < 0)
        throw TranscodeError("cannot finish the output file: " + AvErrorText(ret));
    io.Flush();
    if (std::strcmp(muxer->oformat->name, "rm") == 0)
        FixRealMediaTimes(fd, {encoder->frame_size, encoder->sample_rate, encoder->bit_rate});
}

} // namespace transcoder
