// SPDX-License-Identifier: GPL-3.0-or-later
// AMR-NB sent with discontinuous transmission: SID (comfort noise) and
// NO_DATA frames each stand for 20 ms, as the 3GPP reference decoder of
// opencore-amrnb plays them. The recordings are encoded here with DTX on,
// and the reference is decoded here, frame by frame, without the transcoder.
#include "transcoder_harness.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

using namespace transcoder_test;

namespace {

constexpr int kRate = 8000;
constexpr int kFrameSamples = 160;
constexpr int kSidType = 8;
constexpr int kNoDataType = 15;
constexpr char kNoDataFrame = 0x7C; // type 15 with the quality bit set

// Bytes of a stored frame, its header byte included, by frame type.
int FrameBytes(char header) {
    static const int bytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
    return bytes[(static_cast<unsigned char>(header) >> 3) & 15];
}

// The frames of an .amr file, without its magic.
std::vector<QByteArray> Frames(const QByteArray &file) {
    std::vector<QByteArray> frames;
    for (qsizetype at = 6; at < file.size();) {
        const int bytes = FrameBytes(file[at]);
        frames.push_back(file.mid(at, bytes));
        at += bytes;
    }
    return frames;
}

double Seconds(const std::vector<int16_t> &samples) { return static_cast<double>(samples.size()) / kRate; }

int FrameType(const QByteArray &frame) { return (static_cast<unsigned char>(frame[0]) >> 3) & 15; }

QByteArray AmrFile(const std::vector<QByteArray> &frames) {
    QByteArray file("#!AMR\n");
    for (const QByteArray &frame : frames)
        file += frame;
    return file;
}

// 7.95 kbit/s; with DTX on, the encoder sends SID and NO_DATA frames in pauses.
QByteArray Encode(std::vector<int16_t> samples, bool dtx) {
    samples.resize((samples.size() + kFrameSamples - 1) / kFrameSamples * kFrameSamples, 0);
    void *state = Encoder_Interface_init(dtx ? 1 : 0);
    QByteArray file("#!AMR\n");
    for (size_t at = 0; at < samples.size(); at += kFrameSamples) {
        unsigned char coded[64];
        const int bytes = Encoder_Interface_Encode(state, MR795, samples.data() + at, coded, 0);
        file.append(reinterpret_cast<const char *>(coded), bytes);
    }
    Encoder_Interface_exit(state);
    return file;
}

std::vector<int16_t> ReferenceDecode(const QByteArray &file) {
    void *state = Decoder_Interface_init();
    std::vector<int16_t> samples;
    for (const QByteArray &frame : Frames(file)) {
        short out[kFrameSamples];
        Decoder_Interface_Decode(state, reinterpret_cast<const unsigned char *>(frame.constData()), out, 0);
        samples.insert(samples.end(), out, out + kFrameSamples);
    }
    Decoder_Interface_exit(state);
    return samples;
}

int MaxDifference(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    int most = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

int Peak(const std::vector<int16_t> &samples) {
    int peak = 0;
    for (const int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

void Write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Speech-like sound with two pauses of digital silence: 3 s, 2.5 s pause,
// 3 s, 2 s pause, 2 s.
std::vector<int16_t> VoiceWithPauses() {
    const std::vector<int16_t> voice = SynthesizeVoice(kRate, 3.0);
    std::vector<int16_t> samples(voice);
    samples.resize(samples.size() + kRate * 5 / 2, 0);
    samples.insert(samples.end(), voice.begin(), voice.end());
    samples.resize(samples.size() + std::size_t{kRate} * 2, 0);
    samples.insert(samples.end(), voice.begin(), voice.begin() + std::ptrdiff_t{kRate} * 2);
    return samples;
}

// An MP3 starts and ends with the encoder's delay and padding.
constexpr double kMp3SlackSeconds = 0.25;

class TranscoderAmrDtx : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    // The input converted to out.<extension> and decoded back by the ffmpeg
    // tool; empty (with the failure recorded) when the conversion failed.
    std::vector<int16_t> ConvertAndDecode(const QString &input, const QString &extension) const {
        const QString out = Path("out." + extension);
        const ProcessResult r = RunTranscoder({"-y", "-i", Path(input), out});
        if (r.exitCode != 0) {
            ADD_FAILURE() << "exit code " << r.exitCode << ": " << r.err.toStdString();
            return {};
        }
        return DecodeWithFfmpeg(out, kRate);
    }
    QTemporaryDir dir;
};

TEST_F(TranscoderAmrDtx, EveryFrameOfADtxRecordingKeepsItsLength) {
    const QByteArray recording = Encode(VoiceWithPauses(), true);
    std::vector<QByteArray> frames = Frames(recording);
    const auto count = [&frames](int type) {
        return std::count_if(frames.begin(), frames.end(),
                             [type](const QByteArray &f) { return FrameType(f) == type; });
    };
    ASSERT_GT(count(kSidType), 5) << "the encoder made no SID frames";
    ASSERT_GT(count(kNoDataType), 100) << "the encoder made no NO_DATA frames";

    // 1,000 NO_DATA frames (20 s) more in the first pause.
    std::vector<QByteArray> stretched(frames.begin(), frames.begin() + 200);
    stretched.insert(stretched.end(), 1000, QByteArray(1, kNoDataFrame));
    stretched.insert(stretched.end(), frames.begin() + 200, frames.end());
    ASSERT_EQ(FrameType(frames[200]), kNoDataType) << "frame 200 is not in the pause";

    Write(Path("pauses.amr"), recording);
    Write(Path("stretched.amr"), AmrFile(stretched));
    // The same frames in 3GP, one frame a sample.
    const ProcessResult remux =
        RunProgram("ffmpeg", {"-v", "error", "-i", Path("pauses.amr"), "-c", "copy", Path("pauses.3gp")});
    ASSERT_EQ(remux.exitCode, 0) << remux.err.toStdString();

    struct Case {
        QString input;
        QByteArray frames; // the same frames as an .amr file
        double seconds;
    };
    const Case cases[] = {
        {"pauses.amr", recording, 12.5},
        {"stretched.amr", AmrFile(stretched), 32.5},
        {"pauses.3gp", recording, 12.5},
    };
    for (const Case &c : cases) {
        const std::vector<int16_t> reference = ReferenceDecode(c.frames);
        ASSERT_NEAR(Seconds(reference), c.seconds, 0.02);
        for (const QString extension : {"wav", "mp3"}) {
            SCOPED_TRACE((c.input + " to " + extension).toStdString());
            const std::vector<int16_t> decoded = ConvertAndDecode(c.input, extension);
            if (HasFailure())
                return;
            if (extension == "wav") {
                EXPECT_EQ(decoded.size(), reference.size());
                EXPECT_LE(MaxDifference(decoded, reference), 1);
            } else {
                EXPECT_NEAR(Seconds(decoded), Seconds(reference), kMp3SlackSeconds);
                EXPECT_GT(BestCorrelation(reference, decoded, 1200), 0.95);
            }
        }
    }
}

TEST_F(TranscoderAmrDtx, FilesOfOnlySidOrOnlyNoDataFramesBecomeTheirLength) {
    std::vector<QByteArray> pauses;
    for (const QByteArray &frame : Frames(Encode(VoiceWithPauses(), true)))
        if (FrameType(frame) == kSidType)
            pauses.push_back(frame);
    ASSERT_FALSE(pauses.empty());
    // The SID frames of the pauses, again and again.
    std::vector<QByteArray> sid;
    for (size_t i = 0; i < 250; ++i)
        sid.push_back(pauses[i % pauses.size()]);

    struct Case {
        QString name;
        QByteArray file;
    };
    const Case cases[] = {
        {"sid.amr", AmrFile(sid)},
        {"no_data.amr", AmrFile(std::vector<QByteArray>(250, QByteArray(1, kNoDataFrame)))},
    };
    for (const Case &c : cases) {
        Write(Path(c.name), c.file);
        const std::vector<int16_t> reference = ReferenceDecode(c.file);
        ASSERT_EQ(reference.size(), 250u * kFrameSamples);
        for (const QString extension : {"wav", "mp3"}) {
            SCOPED_TRACE((c.name + " to " + extension).toStdString());
            const std::vector<int16_t> decoded = ConvertAndDecode(c.name, extension);
            if (HasFailure())
                return;
            if (extension == "wav") {
                EXPECT_EQ(decoded.size(), reference.size());
                EXPECT_LE(MaxDifference(decoded, reference), 1);
            } else { // comfort noise or silence, no louder than the reference's
                EXPECT_NEAR(Seconds(decoded), Seconds(reference), kMp3SlackSeconds);
                EXPECT_LE(Peak(decoded), Peak(reference) + 64);
            }
        }
    }
}

// Speech with a few NO_DATA frames among its speech frames and no SID frame,
// as phones save a recording with silence frames: 220 frames, 2 of them
// NO_DATA, are 4.40 s, where FFmpeg's own decoder gives 4.36 s.
TEST_F(TranscoderAmrDtx, SpeechWithTwoNoDataFramesInTwoHundredTwentyKeepsItsLength) {
    std::vector<QByteArray> frames = Frames(Encode(SynthesizeVoice(kRate, 4.36), false));
    ASSERT_EQ(frames.size(), 218u);
    frames.insert(frames.begin() + 150, QByteArray(1, kNoDataFrame));
    frames.insert(frames.begin() + 40, QByteArray(1, kNoDataFrame));
    const QByteArray file = AmrFile(frames);
    Write(Path("silence_frames.amr"), file);
    const std::vector<int16_t> reference = ReferenceDecode(file);
    ASSERT_EQ(reference.size(), 220u * kFrameSamples);

    for (const QString extension : {"wav", "mp3"}) {
        SCOPED_TRACE(("to " + extension).toStdString());
        const std::vector<int16_t> decoded = ConvertAndDecode("silence_frames.amr", extension);
        if (HasFailure())
            return;
        if (extension == "wav") {
            EXPECT_NEAR(Seconds(decoded), 4.40, 1e-9);
            EXPECT_LE(MaxDifference(decoded, reference), 1);
        } else {
            EXPECT_NEAR(Seconds(decoded), 4.40, kMp3SlackSeconds);
            EXPECT_GT(BestCorrelation(reference, decoded, 1200), 0.95);
        }
    }
}

// Without SID and NO_DATA frames a recording converts as FFmpeg's own
// decoder decodes it, at half the reference decoder's CPU.
TEST_F(TranscoderAmrDtx, ARecordingWithoutDtxFramesKeepsFfmpegsDecode) {
    const QByteArray recording = Encode(VoiceWithPauses(), false);
    for (const QByteArray &frame : Frames(recording))
        ASSERT_EQ(FrameType(frame), 5);
    Write(Path("speech.amr"), recording);
    const ProcessResult r = RunTranscoder({"-y", "-i", Path("speech.amr"), Path("speech.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::vector<int16_t> decoded = DecodeWithFfmpeg(Path("speech.wav"), kRate);
    const std::vector<int16_t> ffmpegs = DecodeWithFfmpeg(Path("speech.amr"), kRate);
    EXPECT_EQ(decoded.size(), ffmpegs.size());
    EXPECT_LE(MaxDifference(decoded, ffmpegs), 1);
    // The same sound as the reference decoder's (0.98 on this gliding tone,
    // 0.9999 on espeak-ng's speech).
    EXPECT_GT(BestCorrelation(ReferenceDecode(recording), decoded, 0), 0.95);
}

} // namespace
