// SPDX-License-Identifier: GPL-3.0-or-later
// Raw samples on the standard output, the player's decoder: the sound of the
// file at the rate and layout asked for, an exact start (-ss) that gives the
// same samples as decoding from the beginning, what the mode refuses, and a
// reader that goes away.
#include "transcoder_harness.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace transcoder_test;

namespace {

// A sine tone as MP3, made by the ffmpeg tool with LAME.
QString MakeToneMp3(const QString &folder, int rate, int channels, double seconds) {
    QString path = folder + QStringLiteral("/tone-%1-%2.mp3").arg(rate).arg(channels);
    const ProcessResult made =
        RunProgram(QStringLiteral("ffmpeg"),
                   {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ar", QString::number(rate), "-ac",
                    QString::number(channels), "-c:a", "libmp3lame", path});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return path;
}

std::vector<float> Floats(const QByteArray &bytes) {
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    if (!samples.empty()) // a start at the very end gives none
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The transcoder's raw float output at 44.1 kHz stereo, from start (seconds text).
ProcessResult DecodeFrom(const QString &mp3, const QString &start) {
    QStringList args;
    if (!start.isEmpty())
        args << "-ss" << start;
    args << "-i" << mp3 << "-f"
         << "f32le"
         << "-ar"
         << "44100"
         << "-ac"
         << "2"
         << "-";
    return RunTranscoder(args);
}

class RawOutput : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

} // namespace

// From every start, at the file's own rate and resampled, the samples are
// those of the decode from the beginning from that sample on: as many, and
// equal to within float rounding.
TEST_F(RawOutput, AStartGivesTheSamplesOfTheFullDecodeFromThatSampleOn) {
    struct Source {
        int rate;
        int channels;
    };
    for (const Source source : {Source{44100, 2}, Source{8000, 1}, Source{22050, 1}}) {
        const QString mp3 = MakeToneMp3(dir.path(), source.rate, source.channels, 3);
        const ProcessResult full = DecodeFrom(mp3, QString());
        ASSERT_EQ(full.exitCode, 0) << full.err.toStdString();
        const std::vector<float> whole = Floats(full.out);
        const size_t frames = whole.size() / 2;
        ASSERT_NEAR(double(frames), 3 * 44100.0, 2000.0) << source.rate;
        for (const size_t start : {size_t{1}, size_t{441}, size_t{12345}, size_t{44100}, size_t{100001}, frames}) {
            const QString seconds = QString::asprintf("%.9f", double(start) / 44100.0);
            const ProcessResult part = DecodeFrom(mp3, seconds);
            ASSERT_EQ(part.exitCode, 0) << part.err.toStdString();
            const std::vector<float> tail = Floats(part.out);
            ASSERT_EQ(tail.size(), whole.size() - 2 * start) << source.rate << " Hz from frame " << start;
            double worst = 0;
            for (size_t i = 0; i < tail.size(); ++i)
                worst = std::max(worst, double(std::fabs(tail[i] - whole[2 * start + i])));
            EXPECT_LT(worst, 1e-6) << source.rate << " Hz from frame " << start;
        }
    }
}

// 16-bit samples at the file's rate are its sound: the ffmpeg tool's decode
// of the same file matches them.
TEST_F(RawOutput, SixteenBitSamplesAreTheFilesSound) {
    const QString mp3 = MakeToneMp3(dir.path(), 8000, 1, 2);
    const ProcessResult raw = RunTranscoder({"-i", mp3, "-f", "s16le", "-ar", "8000", "-ac", "1", "pipe:1"});
    ASSERT_EQ(raw.exitCode, 0) << raw.err.toStdString();
    std::vector<int16_t> ours(static_cast<size_t>(raw.out.size()) / 2);
    std::memcpy(ours.data(), raw.out.constData(), ours.size() * 2);
    const std::vector<int16_t> reference = DecodeWithFfmpeg(mp3, 8000);
    EXPECT_NEAR(double(ours.size()), double(reference.size()), 1200.0);
    EXPECT_GE(BestCorrelation(reference, ours, 1200), 0.999);
}

// What the mode refuses fails before a single sample, with its reason.
TEST_F(RawOutput, RefusalsWriteNothing) {
    const QString mp3 = MakeToneMp3(dir.path(), 8000, 1, 1);
    const QString text = dir.path() + QStringLiteral("/text.mp3");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("not a sound at all\n").repeated(500));
    file.close();
    WriteWav(dir.path() + QStringLiteral("/tone.wav"), std::vector<int16_t>(8000, 1000), 8000, 1);
    const QString out = dir.path() + QStringLiteral("/out.mp3");
    const struct {
        QStringList args;
        const char *reason;
    } cases[] = {
        {{"-i", text, "-f", "f32le", "-"}, "Invalid data"},
        {{"-i", dir.path() + QStringLiteral("/tone.wav"), "-f", "f32le", "-"}, "Invalid data"},
        {{"-i", mp3, "-"}, "needs its format"},
        {{"-i", mp3, "-f", "mp3", "-"}, "only raw samples"},
        {{"-i", mp3, "-f", "f32le", "-ac", "3", "-"}, "mono or stereo"},
        {{"-ss", "1", "-i", mp3, out}, "-ss is only"},
        {{"-ss", "-1", "-i", mp3, "-f", "f32le", "-"}, "invalid start time"},
        {{"-ss", "1e3", "-i", mp3, "-f", "f32le", "-"}, "invalid start time"},
    };
    for (const auto &c : cases) {
        const ProcessResult run = RunTranscoder(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.reason)) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));
}

// A reader that closes its end while the transcoder waits on the full pipe
// ends the run at once with a failure, not a hang.
TEST_F(RawOutput, AReaderThatGoesAwayEndsTheRun) {
    const QString mp3 = MakeToneMp3(dir.path(), 8000, 1, 60);
    const QString err = dir.path() + QStringLiteral("/err.txt");
    // head takes the first samples and leaves: the pipe's read end closes.
    const QString script = QStringLiteral("\"$0\" -i \"$1\" -f f32le -ar 44100 -ac 2 - 2>\"$2\" | head -c 1000 "
                                          ">/dev/null; echo ${PIPESTATUS[0]}");
    const ProcessResult run = RunProgram(QStringLiteral("bash"), {"-c", script, TranscoderPath(), mp3, err});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QByteArray("1"));
    EXPECT_TRUE(ReadAll(err).contains("the reader of the output has gone")) << ReadAll(err).toStdString();
}
