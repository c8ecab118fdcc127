// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoded_source.h"

#include "transcode_error.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
}

namespace transcoder {
namespace {

// A stream that yields this many packets in a row without a single decoded
// frame is not audio we can use; it ends the input instead of spinning on.
constexpr int64_t kMaxPacketsWithoutAudio = 100000;
// Rates and channel counts beyond these are corrupt headers, not audio.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr int kMaxChannels = 64;
constexpr int kMaxErrorsInARow = 1000;

// AMR-NB: 8 kHz mono, 160 samples (20 ms) in every frame, SID and NO_DATA too.
constexpr int kAmrNbRate = 8000;
constexpr int kAmrNbFrameSamples = 160;
// Samples given out at a time: a second, 50 frames.
constexpr size_t kAmrNbBatchSamples = kAmrNbRate;
// Bytes of a storage-format AMR-NB frame, its header byte included, by the
// frame type in bits 3-6 of that byte: the eight speech modes, SID (8), and
// the types that carry no speech bits (9-14 reserved, 15 NO_DATA).
constexpr int kAmrNbFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};

// Whether a frame type is one of AMR-NB's: the eight speech modes, SID (8)
// and NO_DATA (15). Types 9-14 do not occur in AMR-NB; such a header byte is
// damage, and left out like a damaged frame of any other codec.
bool IsAmrNbFrameType(int type) { return type <= 8 || type == 15; }

} // namespace

DecodedSource::DecodedSource(std::unique_ptr<InputIo> input, const std::string &inputName)
    : io(std::move(input)), name(inputName), packet(MakePacket()), frame(MakeFrame()) {
    format = avformat_alloc_context();
    if (!format)
        throw std::bad_alloc();
    format->pb = io->Context();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    // Detect the format from the content, with the name's extension as a
    // hint; reject content that only a weak guess would call audio.
    const AVInputFormat *detected = nullptr;
    const int score = av_probe_input_buffer2(io->Context(), &detected, name.c_str(), nullptr, 0, 0);
    ThrowIfReadFailed();
    if (score < 0 || !detected)
        throw TranscodeError(name + ": Invalid data found when processing input");
    if (score < AVPROBE_SCORE_RETRY)
        throw TranscodeError(name + ": Not a recognised audio file");

    int ret = avformat_open_input(&format, name.c_str(), detected, nullptr);
    if (ret < 0) {
        format = nullptr; // freed by avformat_open_input on failure
        ThrowIfReadFailed();
        throw TranscodeError(name + ": " + AvErrorText(ret));
    }
    ThrowIfReadFailed();
    ret = avformat_find_stream_info(format, nullptr);
    ThrowIfReadFailed();
    if (ret < 0)
        throw TranscodeError(name + ": " + AvErrorText(ret));

    const AVCodec *codec = nullptr;
    streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex == AVERROR_DECODER_NOT_FOUND)
        throw TranscodeError(name + ": No decoder for its audio stream");
    if (streamIndex < 0)
        throw TranscodeError(name + ": No audio stream");
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    const AVStream *stream = format->streams[streamIndex];
    bitRate = stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : format->bit_rate;
    if (bitRate < 0)
        bitRate = 0;

    if (stream->codecpar->codec_id == AV_CODEC_ID_AMR_NB && HasDtxFrames()) {
        // Called directly rather than through libavcodec's libopencore_amrnb
        // wrapper, which only some FFmpeg builds have (Debian's has not).
        amrNb.reset(Decoder_Interface_init());
        if (!amrNb)
            throw std::bad_alloc();
        if (!DecodeAmrNb())
            throw TranscodeError(name + ": No audio could be decoded");
        havePending = true;
        firstRate = kAmrNbRate;
        firstChannels = 1;
        return;
    }

    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    ret = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (ret < 0)
        throw TranscodeError(name + ": " + AvErrorText(ret));
    decoder->pkt_timebase = stream->time_base;
    ret = avcodec_open2(decoder.get(), codec, nullptr);
    if (ret < 0)
        throw TranscodeError(name + ": cannot open the " + codec->name + " decoder: " + AvErrorText(ret));

    if (!Decode())
        throw TranscodeError(name + ": No audio could be decoded");
    havePending = true;
    firstRate = frame->sample_rate;
    firstChannels = frame->ch_layout.nb_channels;
}

void DecodedSource::AmrNbDeleter::operator()(void *state) const { Decoder_Interface_exit(state); }

const AVFrame *DecodedSource::Next() {
    if (havePending) {
        havePending = false;
        return frame.get();
    }
    return (amrNb ? DecodeAmrNb() : Decode()) ? frame.get() : nullptr;
}

void DecodedSource::ThrowIfReadFailed() const {
    if (io->Failure() != 0)
        throw TranscodeError(name + ": " + std::strerror(io->Failure()));
}

double DecodedSource::PartDone() const {
    const int64_t size = io->Size();
    // Where the last packet given to the decoder ends: the demuxer's own read
    // position runs ahead by the packets it read while it looked into the
    // streams, which in a small file is a good part of it.
    const int64_t at = packetEnd >= 0 ? packetEnd : avio_tell(format->pb);
    if (size <= 0 || at < 0)
        return 0.0;
    return std::min(1.0, static_cast<double>(at) / static_cast<double>(size));
}

bool DecodedSource::Usable(const AVFrame &decoded) const {
    return decoded.nb_samples > 0 && decoded.sample_rate >= kMinRate && decoded.sample_rate <= kMaxRate &&
           decoded.ch_layout.nb_channels > 0 && decoded.ch_layout.nb_channels <= kMaxChannels;
}

bool DecodedSource::Decode() {
    for (;;) {
        av_frame_unref(frame.get());
        const int ret = avcodec_receive_frame(decoder.get(), frame.get());
        if (ret == 0) {
            if (!Usable(*frame))
                continue; // a corrupt frame: left out of the output
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                const int channels = frame->ch_layout.nb_channels;
                av_channel_layout_uninit(&frame->ch_layout);
                av_channel_layout_default(&frame->ch_layout, channels);
            }
            ++decodedFrames;
            packetsWithoutAudio = 0;
            errorsInARow = 0;
            return true;
        }
        if (ret == AVERROR_EOF)
            return false;
        if (ret == AVERROR(ENOMEM))
            throw TranscodeError(name + ": decoding failed: " + AvErrorText(ret));
        if (ret != AVERROR(EAGAIN)) {
            // A damaged frame: skipped. A decoder that keeps failing without
            // asking for more input would spin, so that ends the input.
            if (++errorsInARow > kMaxErrorsInARow)
                throw TranscodeError(name + ": decoding failed: " + AvErrorText(ret));
            continue;
        }
        if (!FeedDecoder())
            return false;
    }
}

// Sends the next packet of our stream to the decoder (or the end of input);
// false when nothing more can come out.
bool DecodedSource::FeedDecoder() {
    if (decoderDrained)
        return false;
    if (!ReadStreamPacket()) {
        decoderDrained = true;
        avcodec_send_packet(decoder.get(), nullptr);
        return true;
    }
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent == 0)
        return true;
    if (sent == AVERROR(ENOMEM) || sent == AVERROR(EAGAIN))
        throw TranscodeError(name + ": decoding failed: " + AvErrorText(sent));
    // A damaged packet (decoders report it as invalid data, or as a
    // feature they lack for a reserved frame type) is skipped.
    if (++errorsInARow > kMaxErrorsInARow)
        throw TranscodeError(name + ": decoding failed: " + AvErrorText(sent));
    return true;
}

// FFmpeg's own AMR-NB decoder drops SID and NO_DATA frames, and the
// reference decoder takes twice its time: a recording without them stays
// with FFmpeg's (the two differ by no more than two decoders of one codec
// do), one with them is decoded by the reference decoder from its start to
// its end. The frame headers are read from the start, up to the first SID
// or NO_DATA frame, and the input is then read again from its start.
bool DecodedSource::HasDtxFrames() {
    const bool found = std::strcmp(format->iformat->name, "amr") == 0 ? AmrFileHasDtxFrames() : PacketsHaveDtxFrames();
    ThrowIfReadFailed();
    const AVStream *stream = format->streams[streamIndex];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int ret = av_seek_frame(format, streamIndex, start, AVSEEK_FLAG_BACKWARD);
    ThrowIfReadFailed();
    if (ret < 0)
        throw TranscodeError(name + ": " + AvErrorText(ret));
    return found;
}

// An .amr file is its magic and its frames: their header bytes are walked in
// the file's bytes, which takes a fraction of what demuxing them costs.
bool DecodedSource::AmrFileHasDtxFrames() {
    constexpr int64_t kFirstFrame = 6; // after "#!AMR\n"
    if (avio_seek(format->pb, kFirstFrame, SEEK_SET) < 0)
        return PacketsHaveDtxFrames();
    std::vector<uint8_t> block(65536);
    int at = 0; // the next frame header's offset in the block read next
    for (;;) {
        const int got = avio_read(format->pb, block.data(), static_cast<int>(block.size()));
        if (got <= 0)
            return false;
        for (; at < got; at += kAmrNbFrameBytes[(block[static_cast<size_t>(at)] >> 3) & 15]) {
            const int type = (block[static_cast<size_t>(at)] >> 3) & 15;
            if (type == 8 || type == 15)
                return true;
        }
        at -= got;
    }
}

bool DecodedSource::PacketsHaveDtxFrames() {
    for (;;) {
        const int ret = av_read_frame(format, packet.get());
        ThrowIfReadFailed();
        if (ret < 0)
            return false;
        bool found = false;
        if (packet->stream_index == streamIndex)
            for (int at = 0; at < packet->size && !found;) {
                const int type = (packet->data[at] >> 3) & 15;
                found = type == 8 || type == 15;
                at += kAmrNbFrameBytes[type];
            }
        av_packet_unref(packet.get());
        if (found)
            return true;
    }
}

bool DecodedSource::ReadStreamPacket() {
    while (!demuxEnded) {
        const int ret = av_read_frame(format, packet.get());
        ThrowIfReadFailed();
        if (ret < 0) {
            // The end of the file, or data the demuxer cannot parse in a
            // damaged file: what was decoded so far is kept, the rest of the
            // input is dropped.
            demuxEnded = true;
            break;
        }
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        if (++packetsWithoutAudio > kMaxPacketsWithoutAudio) {
            av_packet_unref(packet.get());
            demuxEnded = true;
            break;
        }
        if (packet->pos >= 0)
            packetEnd = packet->pos + packet->size;
        return true;
    }
    return false;
}

// The amr demuxer hands out one frame a packet (a NO_DATA frame as its one
// header byte); the 3GP/MP4 demuxer a sample, which may hold several frames
// one after another. Every whole frame, SID and NO_DATA too, gives its 160
// samples, as the reference decoder gives them; a frame cut short at the end
// of a packet is damaged data and left out. The frames of about a second go
// out in one AVFrame: an AVFrame for each 20 ms frame cost a WAV job some 4 %
// more CPU, in allocations and in the conversion and queueing after it.
bool DecodedSource::DecodeAmrNb() {
    amrSamples.clear();
    while (amrSamples.size() < kAmrNbBatchSamples && ReadStreamPacket()) {
        const uint8_t *data = packet->data;
        const int size = packet->size;
        const size_t before = amrSamples.size();
        for (int at = 0; at < size;) {
            const int type = (data[at] >> 3) & 15;
            const int bytes = kAmrNbFrameBytes[type];
            if (at + bytes > size)
                break;
            if (IsAmrNbFrameType(type)) {
                const size_t end = amrSamples.size();
                amrSamples.resize(end + kAmrNbFrameSamples);
                Decoder_Interface_Decode(amrNb.get(), data + at, amrSamples.data() + end, 0);
            }
            at += bytes;
        }
        av_packet_unref(packet.get());
        if (amrSamples.size() > before)
            packetsWithoutAudio = 0;
    }
    if (amrSamples.empty())
        return false;
    av_frame_unref(frame.get());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = kAmrNbRate;
    av_channel_layout_default(&frame->ch_layout, 1);
    frame->nb_samples = static_cast<int>(amrSamples.size());
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    std::memcpy(frame->data[0], amrSamples.data(), amrSamples.size() * sizeof(amrSamples[0]));
    ++decodedFrames;
    return true;
}

} // namespace transcoder
