#include "output_plan.h"

#include "transcode_error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace transcoder {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string ExtensionOf(const std::string &path) {
    return Lower(std::filesystem::path(path).extension().string());
}

bool IsAmrCodecName(const std::string &name) { return name == "amr_nb" || name == "libopencore_amrnb"; }

// The formats Sibrelo writes by name: an output extension or a -f name, the
// FFmpeg muxer and its encoder.
struct KnownFormat {
    const char *name;
    const char *muxer;   // nullptr: our own writer (AMR-NB, MIDI)
    const char *encoder; //
    OutputKind kind;
};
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
};

const KnownFormat *FindKnown(const std::string &name) {
    for (const KnownFormat &format : kKnownFormats)
        if (name == format.name)
            return &format;
    return nullptr;
}

const AVCodec *FindEncoder(const std::string &name) {
    if (const AVCodec *codec = avcodec_find_encoder_by_name(name.c_str()))
        return codec;
    // A codec name ("mp3", "vorbis") stands for its usual encoder.
    if (const AVCodecDescriptor *descriptor = avcodec_descriptor_get_by_name(name.c_str()))
        return avcodec_find_encoder(descriptor->id);
    return nullptr;
}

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
        if (*r >= wanted && (best == 0 || *r < best))
            best = *r;
    }
    return best ? best : highest;
}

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
    const long table = rate <= 12000 ? (stereo ? 48000 : 32000)
                       : rate <= 24000 ? (stereo ? 64000 : 48000)
                                       : (stereo ? 128000 : 96000);
    const long max = rate <= 12000 ? 64000 : rate <= 24000 ? 128000 : 192000;
    return Clamp(std::max(table, static_cast<long>(sourceBitRate)), 24000, max);
}

void PlanEncoded(OutputPlan &plan, const Options &options, const SourceTraits &source) {
    const AVCodec &codec = *plan.encoder;
    const std::string codecName = codec.name;

    // Rate: the source's own when the codec takes it, else the nearest above.
    if (options.sampleRate) {
        if (!SupportsRate(codec, *options.sampleRate))
            throw TranscodeError("encoder " + codecName + " does not support " + std::to_string(*options.sampleRate) +
                                 " Hz");
        plan.sampleRate = *options.sampleRate;
    } else {
        plan.sampleRate = NearestRate(codec, std::clamp(source.sampleRate, 8000, 192000));
    }
    if (codecName == "wmav2" && plan.sampleRate > 48000)
        plan.sampleRate = 48000;

    // Channels: the source's own, at most stereo where stereo is the codec's
    // or the format's practical limit.
    const bool keepsAllChannels = codecName == "pcm_s16le" || codecName == "libvorbis";
    if (options.channels) {
        if (!SupportsChannels(codec, *options.channels) || (!keepsAllChannels && *options.channels > 2))
            throw TranscodeError("encoder " + codecName + " does not support " + std::to_string(*options.channels) +
                                 " channels");
        plan.channels = *options.channels;
    } else {
        plan.channels = keepsAllChannels ? source.channels : std::min(source.channels, 2);
        if (!SupportsChannels(codec, plan.channels))
            plan.channels = SupportsChannels(codec, 2) && plan.channels >= 2 ? 2 : 1;
    }

    if (codecName == "libmp3lame") {
        plan.bitRate = options.bitRate ? Clamp(*options.bitRate, 8000, Mp3MaxBitRate(plan.sampleRate))
                                       : Clamp(std::max<long>(DefaultMp3BitRate(plan.sampleRate, plan.channels),
                                                              static_cast<long>(source.bitRate)),
                                               8000, Mp3MaxBitRate(plan.sampleRate));
    } else if (codecName == "wmav2") {
        plan.bitRate = options.bitRate ? *options.bitRate
                                       : DefaultWmaBitRate(plan.sampleRate, plan.channels, source.bitRate);
    } else if (codecName == "libvorbis") {
        if (options.bitRate)
            plan.bitRate = *options.bitRate;
        else
            plan.vorbisQuality = source.bitRate > 192000 ? 7 : 5;
    } else if (codecName == "real_144") {
        plan.bitRate = 8000; // the codec's one rate
    } else if (options.bitRate) {
        plan.bitRate = *options.bitRate;
    }
}

} // namespace

// Measured on speech decoded from 7.95 kbit/s AMR (8 kHz mono): LAME's
// added error sits 16.6 dB below the signal at 16 kbit/s, 22.8 dB at 32,
// 24.8 dB at 48 and 25.0 dB at 64, its ceiling at this rate. 48 kbit/s takes
// all but the last 0.2 dB; the higher rates keep the same margin.
long DefaultMp3BitRate(int sampleRate, int channels) {
    const bool stereo = channels > 1;
    if (sampleRate < 16000)
        return stereo ? 64000 : 48000;
    if (sampleRate < 32000)
        return stereo ? 112000 : 64000;
    return stereo ? 192000 : 96000;
}

bool IsMidiPath(const std::string &path) {
    const std::string ext = ExtensionOf(path);
    return ext == ".mid" || ext == ".midi";
}

OutputPlan PlanOutput(const Options &options, const SourceTraits &source) {
    OutputPlan plan;
    const std::string formatName = Lower(options.format);
    const std::string codecName = Lower(options.codec);

    // The container: -f, else the output's extension.
    const KnownFormat *known = nullptr;
    const AVOutputFormat *muxer = nullptr;
    if (!formatName.empty()) {
        known = FindKnown(formatName);
        if (!known) {
            muxer = av_guess_format(formatName.c_str(), nullptr, nullptr);
            if (!muxer)
                throw TranscodeError("unknown output format '" + options.format + "'");
        }
    } else {
        std::string ext = ExtensionOf(options.output);
        if (!ext.empty())
            ext.erase(0, 1);
        known = FindKnown(ext);
        if (!known) {
            muxer = av_guess_format(nullptr, options.output.c_str(), nullptr);
            if (!muxer)
                throw TranscodeError("cannot choose an output format for '" + options.output +
                                     "' from its extension (use -f)");
        }
    }

    if (known && known->kind == OutputKind::Midi) {
        if (!codecName.empty())
            throw TranscodeError("MIDI output takes no codec (-acodec " + options.codec + ")");
        plan.kind = OutputKind::Midi;
        plan.sampleRate = std::clamp(source.sampleRate, 8000, 192000);
        plan.channels = 1;
        return plan;
    }

    const bool amrContainer = known && known->kind == OutputKind::AmrNb;
    if (amrContainer || IsAmrCodecName(codecName)) {
        if (!amrContainer)
            throw TranscodeError("codec " + options.codec + " can only be written as AMR (.amr or -f amr)");
        if (!codecName.empty() && !IsAmrCodecName(codecName))
            throw TranscodeError("AMR files hold AMR-NB only (-acodec amr_nb), not " + options.codec);
        if (options.sampleRate && *options.sampleRate != 8000)
            throw TranscodeError("AMR-NB is 8000 Hz only (-ar 8000)");
        if (options.channels && *options.channels != 1)
            throw TranscodeError("AMR-NB is mono only (-ac 1)");
        plan.kind = OutputKind::AmrNb;
        plan.sampleRate = 8000;
        plan.channels = 1;
        plan.bitRate = options.bitRate.value_or(12200);
        return plan;
    }

    plan.kind = OutputKind::Encoded;
    if (known) {
        plan.muxer = av_guess_format(known->muxer, nullptr, nullptr);
        plan.encoder = codecName.empty() ? avcodec_find_encoder_by_name(known->encoder) : FindEncoder(codecName);
    } else {
        plan.muxer = muxer;
        plan.encoder = codecName.empty() ? avcodec_find_encoder(muxer->audio_codec) : FindEncoder(codecName);
    }
    if (!plan.muxer)
        throw TranscodeError("output format not available in this build");
    if (!plan.encoder) {
        if (!codecName.empty())
            throw TranscodeError("unknown encoder '" + options.codec + "'");
        throw TranscodeError(std::string("no audio encoder for the ") + plan.muxer->name + " format");
    }
    if (plan.encoder->type != AVMEDIA_TYPE_AUDIO)
        throw TranscodeError(std::string("encoder ") + plan.encoder->name + " is not an audio encoder");
    if (avformat_query_codec(plan.muxer, plan.encoder->id, FF_COMPLIANCE_NORMAL) == 0)
        throw TranscodeError(std::string("encoder ") + plan.encoder->name + " cannot be stored in the " +
                             plan.muxer->name + " format");
    PlanEncoded(plan, options, source);
    return plan;
}

} // namespace transcoder
