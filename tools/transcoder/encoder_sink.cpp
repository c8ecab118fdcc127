// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder_sink.h"

#include "rm_header_fix.h"
#include "transcode_error.h"

#include <cstring>

extern "C" {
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

} // namespace

EncoderSink::EncoderSink(const OutputPlan &plan, int output) : fd(output), io(output), packet(MakePacket()) {
    int ret = avformat_alloc_output_context2(&muxer, plan.muxer, nullptr, nullptr);
    if (ret < 0 || !muxer)
        throw TranscodeError("cannot set up the output format: " + AvErrorText(ret));
    muxer->pb = io.Context();
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    muxer->flags |= AVFMT_FLAG_BITEXACT; // no encoder version strings in the file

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
    // One tick per sample, so a timestamp is simply a sample count: at 44100 Hz, pts 44100 is one
    // second.
    encoder->time_base = AVRational{1, plan.sampleRate};
    if (plan.bitRate > 0)
        encoder->bit_rate = plan.bitRate;
    // Quality mode takes lambda units, 118 to a step: a quality of 5 becomes 590. At 0 the encoder
    // stays in bit rate mode.
    if (plan.vorbisQuality > 0) {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = plan.vorbisQuality * FF_QP2LAMBDA;
    }
    // Must be set before the encoder opens, since opening is when it puts its setup data into
    // extradata for the file header instead of into the stream.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    ret = avcodec_open2(encoder.get(), &codec, nullptr);
    if (ret < 0)
        throw TranscodeError(std::string("cannot open the ") + codec.name + " encoder: " + AvErrorText(ret));
    // Encoders that take any count may report a frame size of 0, which would be no use to whoever
    // cuts the frames.
    frameSize = (codec.capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder->frame_size <= 0
                    ? kVariableFrameSize
                    : encoder->frame_size;

    // Copied only after opening, when extradata and frame size are known; the header written below
    // is built from these.
    ret = avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if (ret < 0)
        throw TranscodeError("cannot set up the output stream: " + AvErrorText(ret));
    // Only a wish: writing the header may choose another time base, hence the rescaling in Send.
    stream->time_base = encoder->time_base;

    ret = avformat_write_header(muxer, nullptr);
    if (ret < 0)
        throw TranscodeError(std::string("cannot write the ") + muxer->oformat->name + " header: " + AvErrorText(ret));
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

// A null frame tells the encoder that no more input follows, so it gives out what it still holds.
void EncoderSink::Send(const AVFrame *frame) {
    int ret = avcodec_send_frame(encoder.get(), frame);
    if (ret < 0)
        throw TranscodeError(std::string("encoding failed: ") + AvErrorText(ret));
    for (;;) {
        ret = avcodec_receive_packet(encoder.get(), packet.get());
        // EAGAIN means it needs another frame first, EOF that a drained encoder is empty; neither
        // is an error.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw TranscodeError(std::string("encoding failed: ") + AvErrorText(ret));
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        ret = av_write_frame(muxer, packet.get());
        // av_write_frame leaves the packet to its caller, so it is released here, before the check
        // that may throw.
        av_packet_unref(packet.get());
        if (ret < 0)
            throw TranscodeError("cannot write the output file: " + AvErrorText(ret));
    }
}

// Comes once, after the last Write: a drained encoder takes no more frames, and the trailer must
// follow the last packet.
void EncoderSink::Finish() {
    Send(nullptr);
    const int ret = av_write_trailer(muxer);
    if (ret < 0)
        throw TranscodeError("cannot finish the output file: " + AvErrorText(ret));
    // The RealMedia fix works on fd directly, past io, so buffered bytes have to be out first.
    io.Flush();
    if (std::strcmp(muxer->oformat->name, "rm") == 0)
        FixRealMediaTimes(fd, {encoder->frame_size, encoder->sample_rate, encoder->bit_rate});
}

} // namespace transcoder
