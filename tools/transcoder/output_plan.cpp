// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_plan.h"

#include "path_extension.h"
#include "transcode_error.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace transcoder {
namespace {

// Turns the options and the source's traits into an OutputPlan: what kind of writer is used, and
// with which muxer, encoder, rate, channels and bitrate. PlanOutput settles the container first,
// from -f or the extension, and hands over to the planner for raw samples, MIDI, AMR-NB or an
// output encoded by FFmpeg. For the last, the encoder is chosen before the rate and the channels,
// and the bitrate comes at the end, because each step reads what earlier ones settled. Values
// taken from the source are fitted to what the codec offers. Nothing is kept between calls.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The comparison is exact, so callers pass the name through Lower first.
bool IsAmrCodecName(const std::string &name) { return name == "amr_nb" || name == "libopencore_amrnb"; }

// The formats Sibrelo writes by name: an output extension or a -f name, the
// FFmpeg muxer and its encoder.
struct KnownFormat {
    // In lower case and without a dot, as FindKnown compares exactly.
    const char *name;
    const char *muxer;   // nullptr: our own writer (AMR-NB, MIDI)
    const char *encoder; //
    OutputKind kind;
};
// A row without a muxer must have a kind that PlanOutput handles before ChooseMuxerAndEncoder,
// which looks the muxer up by this name.
constexpr std::array kKnownFormats{
    KnownFormat{"mp3", "mp3", "libmp3lame", OutputKind::Encoded},
    KnownFormat{"wav", "wav", "pcm_s16le", OutputKind::Encoded},
    KnownFormat{"wma", "asf", "wmav2", OutputKind::Encoded},
    KnownFormat{"asf", "asf", "wmav2", OutputKind::Encoded},
    KnownFormat{"ogg", "ogg", "libvorbis", OutputKind::Encoded},
    KnownFormat{"oga", "ogg", "libvorbis", OutputKind::Encoded},
    KnownFormat{"rm", "rm", "real_144", OutputKind::Encoded},
    KnownFormat{"ra", "rm", "real_144", OutputKind::Encoded},
    KnownFormat{"amr", nullptr, nullptr, OutputKind::AmrNb},
    KnownFormat{"mid", nullptr, nullptr, OutputKind::Midi},
    KnownFormat{"midi", nullptr, nullptr, OutputKind::Midi},
    KnownFormat{"s16le", nullptr, nullptr, OutputKind::Raw},
    KnownFormat{"f32le", nullptr, nullptr, OutputKind::Raw},
};

const KnownFormat *FindKnown(const std::string &name) {
    for (const KnownFormat &format : kKnownFormats)
        if (name == format.name)
            return &format;
    return nullptr;
}

// An exact encoder name such as "libmp3lame" goes first. Null when neither lookup finds an
// encoder; the caller reports that.
const AVCodec *FindEncoder(const std::string &name) {
    if (const AVCodec *codec = avcodec_find_encoder_by_name(name.c_str()))
        return codec;
    // A codec name ("mp3", "vorbis") stands for its usual encoder.
    if (const AVCodecDescriptor *descriptor = avcodec_descriptor_get_by_name(name.c_str()))
        return avcodec_find_encoder(descriptor->id);
    return nullptr;
}

// FFmpeg ends the list with 0; a codec without a list states no limit, so any rate passes here.
bool SupportsRate(const AVCodec &codec, int rate) {
    if (!codec.supported_samplerates)
        return true;
    for (const int *r = codec.supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

// The lowest rate the codec offers at or above the wanted one, else its highest.
int NearestRate(const AVCodec &codec, int wanted) {
    if (!codec.supported_samplerates)
        return wanted;
    int best = 0;
    int highest = 0;
    for (const int *r = codec.supported_samplerates; *r; ++r) {
        highest = std::max(highest, *r);
        // best is 0 until a rate fits, and the list may be in any order. With 44100, 48000 and
        // 32000 on offer, 37800 gives 44100, while 96000 finds none and falls back to 48000.
        if (*r >= wanted && (best == 0 || *r < best))
            best = *r;
    }
    return best ? best : highest;
}

// The list ends with a layout of no channels. Only the counts are compared, not which speakers
// they stand for.
bool SupportsChannels(const AVCodec &codec, int channels) {
    if (!codec.ch_layouts)
        return true;
    for (const AVChannelLayout *layout = codec.ch_layouts; layout->nb_channels; ++layout)
        if (layout->nb_channels == channels)
            return true;
    return false;
}

long Clamp(long value, long low, long high) { return std::max(low, std::min(value, high)); }

// MP3's highest bitrate for a rate: MPEG-2.5 below 16 kHz, MPEG-2 below 32 kHz.
long Mp3MaxBitRate(int rate) { return rate < 16000 ? 64000 : rate < 32000 ? 160000 : 320000; }

// WMA v2 needs more bits than MP3 for the same sound; it refuses less than
// 24 kbit/s.
long DefaultWmaBitRate(int rate, int channels, int64_t sourceBitRate) {
    const bool stereo = channels > 1;
    const long table = rate <= 12000   ? (stereo ? 48000 : 32000)
                       : rate <= 24000 ? (stereo ? 64000 : 48000)
                                       : (stereo ? 128000 : 96000);
    const long max = rate <= 12000 ? 64000 : rate <= 24000 ? 128000 : 192000;
    // The table is a floor that a richer source raises up to max: at 44100 Hz stereo, a source of
    // 160000 bit/s gives 160000, one of 320000 gives 192000 and an unknown 0 gives 128000.
    return Clamp(std::max(table, static_cast<long>(sourceBitRate)), 24000, max);
}

// Rate: the source's own when the codec takes it, else the nearest above.
int PlanSampleRate(const AVCodec &codec, const Options &options, const SourceTraits &source) {
    const std::string codecName = codec.name;
    int rate = 0;
    // A rate asked for is refused when the codec lacks it, not replaced by a near one; only the
    // source's rate is adjusted.
    if (options.sampleRate) {
        if (!SupportsRate(codec, *options.sampleRate))
            throw TranscodeError("encoder " + codecName + " does not support " + std::to_string(*options.sampleRate) +
                                 " Hz");
        rate = *options.sampleRate;
    } else {
        // The clamp gives the search a usable rate even for odd sources: 6000 Hz is looked up as
        // 8000.
        rate = NearestRate(codec, std::clamp(source.sampleRate, 8000, 192000));
    }
    // The WMA encoder refuses more than 48 kHz, and without a rate list NearestRate returns its
    // input unchanged: a source of 96000 Hz arrives here as 96000 and is planned at 48000.
    if (codecName == "wmav2" && rate > 48000)
        rate = 48000;
    return rate;
}

// Channels: the source's own, at most stereo where stereo is the codec's or
// the format's practical limit.
int PlanChannels(const AVCodec &codec, const Options &options, const SourceTraits &source) {
    const std::string codecName = codec.name;
    // Only these two encoders may go beyond stereo, whether the count comes from -ac or from the
    // source.
    const bool keepsAllChannels = codecName == "pcm_s16le" || codecName == "libvorbis";
    if (options.channels) {
        if (!SupportsChannels(codec, *options.channels) || (!keepsAllChannels && *options.channels > 2))
            throw TranscodeError("encoder " + codecName + " does not support " + std::to_string(*options.channels) +
                                 " channels");
        return *options.channels;
    }
    // Six source channels stay six for libvorbis and become two for libmp3lame.
    const int channels = keepsAllChannels ? source.channels : std::min(source.channels, 2);
    if (SupportsChannels(codec, channels))
        return channels;
    // Reached when the codec lacks that count. For a codec with mono only, a stereo source ends at
    // 1.
    return SupportsChannels(codec, 2) && channels >= 2 ? 2 : 1;
}

// The bitrate (or Vorbis quality) for the rate and channels already planned.
void PlanBitRate(OutputPlan &plan, const Options &options, const SourceTraits &source) {
    const std::string codecName = plan.encoder->name;
    if (codecName == "libmp3lame") {
        // Without -ab, the source's bitrate counts when it is above the default: at 44100 Hz
        // stereo a source of 128000 gets 192000, and one of 256000 keeps 256000.
        const long wanted = options.bitRate ? *options.bitRate
                                            : std::max<long>(DefaultMp3BitRate(plan.sampleRate, plan.channels),
                                                             static_cast<long>(source.bitRate));
        // The limit holds for a requested bitrate too: 320000 at 22050 Hz becomes 160000.
        plan.bitRate = Clamp(wanted, 8000, Mp3MaxBitRate(plan.sampleRate));
    } else if (codecName == "wmav2") {
        plan.bitRate =
            options.bitRate ? *options.bitRate : DefaultWmaBitRate(plan.sampleRate, plan.channels, source.bitRate);
    } else if (codecName == "libvorbis") {
        // A bitrate given by -ab replaces the quality setting. Without one, a source of exactly
        // 192000 bit/s, or of unknown bitrate, still gets quality 5.
        if (options.bitRate)
            plan.bitRate = *options.bitRate;
        else
            plan.vorbisQuality = source.bitRate > 192000 ? 7 : 5;
    } else if (codecName == "real_144") {
        plan.bitRate = 8000; // the codec's one rate
    } else if (options.bitRate) {
        // Without -ab, other encoders leave the plan's bitrate at its initial value.
        plan.bitRate = *options.bitRate;
    }
}

void PlanEncoded(OutputPlan &plan, const Options &options, const SourceTraits &source) {
    plan.sampleRate = PlanSampleRate(*plan.encoder, options, source);
    plan.channels = PlanChannels(*plan.encoder, options, source);
    PlanBitRate(plan, options, source);
}

// The output's container: one of ours by name, else an FFmpeg muxer.
struct Container {
    // ChooseContainer returns with exactly one of the two set, so a null known means that muxer is
    // valid.
    const KnownFormat *known = nullptr;
    const AVOutputFormat *muxer = nullptr;
};

// -f names the container, else the output's extension does.
Container ChooseContainer(const Options &options) {
    Container container;
    const std::string formatName = Lower(options.format);
    if (!formatName.empty()) {
        container.known = FindKnown(formatName);
        // Our own table goes first, so "amr" means our writer even if FFmpeg has a muxer of that
        // name. FFmpeg is asked only when the table has no match.
        if (!container.known && !(container.muxer = av_guess_format(formatName.c_str(), nullptr, nullptr)))
            throw TranscodeError("unknown output format '" + options.format + "'");
        return container;
    }
    std::string ext = ExtensionOf(options.output);
    // The table's names have no dot, so the extension's first character goes.
    if (!ext.empty())
        ext.erase(0, 1);
    container.known = FindKnown(ext);
    // With -f the function has already returned; here only the output's name is left to go by, and
    // the standard output has none that tells a format.
    if (WritesToStandardOutput(options))
        throw TranscodeError("an output to the standard output needs its format (-f s16le or -f f32le)");
    if (!container.known && !(container.muxer = av_guess_format(nullptr, options.output.c_str(), nullptr)))
        throw TranscodeError("cannot choose an output format for '" + options.output + "' from its extension (use -f)");
    return container;
}

// False for a container that only FFmpeg knows, so callers need no null check.
bool IsKind(const Container &container, OutputKind kind) { return container.known && container.known->kind == kind; }

OutputPlan PlanMidi(const Options &options, const SourceTraits &source) {
    if (!options.codec.empty())
        throw TranscodeError("MIDI output takes no codec (-acodec " + options.codec + ")");
    OutputPlan plan;
    plan.kind = OutputKind::Midi;
    // Follows the source within these bounds: 4000 Hz is planned as 8000.
    plan.sampleRate = std::clamp(source.sampleRate, 8000, 192000);
    plan.channels = 1;
    return plan;
}

// Samples as the reader asks for them: by default the source's own rate and
// channel count.
OutputPlan PlanRaw(const Container &container, const Options &options, const SourceTraits &source) {
    if (!options.codec.empty())
        throw TranscodeError("raw sample output takes no codec (-acodec " + options.codec + ")");
    OutputPlan plan;
    plan.kind = OutputKind::Raw;
    // container.known is set here, because PlanOutput comes this way only after IsKind matched.
    // Both raw names share one kind, so the name decides the sample format.
    plan.sampleFormat = std::string(container.known->name) == "f32le" ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    plan.sampleRate = options.sampleRate.value_or(source.sampleRate);
    // Only the default is clamped: a source with six channels gives 2, while an explicit "-ac 6"
    // stays 6 and is refused below.
    plan.channels = options.channels.value_or(std::clamp(source.channels, 1, 2));
    if (plan.channels > 2)
        throw TranscodeError("raw sample output is mono or stereo (-ac 1 or -ac 2)");
    return plan;
}

OutputPlan PlanAmr(const Container &container, const Options &options) {
    const std::string codecName = Lower(options.codec);
    // PlanOutput also comes here for an AMR codec name with another container, such as "-acodec
    // amr_nb" for an .mp3 file. The codec is then not empty, so the message can name it.
    if (!IsKind(container, OutputKind::AmrNb))
        throw TranscodeError("codec " + options.codec + " can only be written as AMR (.amr or -f amr)");
    if (!codecName.empty() && !IsAmrCodecName(codecName))
        throw TranscodeError("AMR files hold AMR-NB only (-acodec amr_nb), not " + options.codec);
    if (options.sampleRate && *options.sampleRate != 8000)
        throw TranscodeError("AMR-NB is 8000 Hz only (-ar 8000)");
    if (options.channels && *options.channels != 1)
        throw TranscodeError("AMR-NB is mono only (-ac 1)");
    OutputPlan plan;
    plan.kind = OutputKind::AmrNb;
    plan.sampleRate = 8000;
    plan.channels = 1;
    // 12200 bit/s is the highest AMR-NB mode; a bitrate from -ab goes into the plan as it is.
    plan.bitRate = options.bitRate.value_or(12200);
    return plan;
}

// The muxer and the encoder for an FFmpeg-written output, checked to fit
// each other.
void ChooseMuxerAndEncoder(OutputPlan &plan, const Container &container, const Options &options) {
    const std::string codecName = Lower(options.codec);
    // A known format brings its own encoder, while for others the muxer's default audio codec
    // decides. In both cases -acodec takes precedence.
    if (container.known) {
        plan.muxer = av_guess_format(container.known->muxer, nullptr, nullptr);
        plan.encoder =
            codecName.empty() ? avcodec_find_encoder_by_name(container.known->encoder) : FindEncoder(codecName);
    } else {
        plan.muxer = container.muxer;
        plan.encoder = codecName.empty() ? avcodec_find_encoder(container.muxer->audio_codec) : FindEncoder(codecName);
    }
    if (!plan.muxer)
        throw TranscodeError("output format not available in this build");
    // Two causes need two messages: a codec name that leads to no encoder, or a format whose own
    // audio encoder is not there, which includes muxers without any audio codec.
    if (!plan.encoder) {
        if (!codecName.empty())
            throw TranscodeError("unknown encoder '" + options.codec + "'");
        throw TranscodeError(std::string("no audio encoder for the ") + plan.muxer->name + " format");
    }
    // FindEncoder searches encoders of every media type, so -acodec could name a video encoder.
    if (plan.encoder->type != AVMEDIA_TYPE_AUDIO)
        throw TranscodeError(std::string("encoder ") + plan.encoder->name + " is not an audio encoder");
    // 0 is a clear no. A negative answer means that the muxer cannot tell, and the pair is let
    // through.
    if (avformat_query_codec(plan.muxer, plan.encoder->id, FF_COMPLIANCE_NORMAL) == 0)
        throw TranscodeError(std::string("encoder ") + plan.encoder->name + " cannot be stored in the " +
                             plan.muxer->name + " format");
}

} // namespace

// Measured on speech decoded from 7.95 kbit/s AMR (8 kHz mono): LAME's
// added error sits 16.6 dB below the signal at 16 kbit/s, 22.8 dB at 32,
// 24.8 dB at 48 and 25.0 dB at 64, its ceiling at this rate. 48 kbit/s takes
// all but the last 0.2 dB; the higher rates keep the same margin.
long DefaultMp3BitRate(int sampleRate, int channels) {
    const bool stereo = channels > 1;
    // At 22050 Hz this test fails and the next one holds: 64000 for mono, 112000 for stereo.
    // PlanBitRate passes the planned rate, not the source's, and uses the result as a floor.
    if (sampleRate < 16000)
        return stereo ? 64000 : 48000;
    if (sampleRate < 32000)
        return stereo ? 112000 : 64000;
    return stereo ? 192000 : 96000;
}

OutputPlan PlanOutput(const Options &options, const SourceTraits &source) {
    const Container container = ChooseContainer(options);
    // Raw comes first, as it is the one kind allowed on the standard output; the check after it
    // can then refuse all others.
    if (IsKind(container, OutputKind::Raw))
        return PlanRaw(container, options, source);
    if (WritesToStandardOutput(options))
        throw TranscodeError("only raw samples (-f s16le or -f f32le) go to the standard output");
    if (IsKind(container, OutputKind::Midi))
        return PlanMidi(options, source);
    // The codec name is tested as well, so that an AMR name gets PlanAmr's specific errors instead
    // of a search among FFmpeg's encoders.
    if (IsKind(container, OutputKind::AmrNb) || IsAmrCodecName(Lower(options.codec)))
        return PlanAmr(container, options);
    OutputPlan plan;
    plan.kind = OutputKind::Encoded;
    ChooseMuxerAndEncoder(plan, container, options);
    PlanEncoded(plan, options, source);
    return plan;
}

} // namespace transcoder
