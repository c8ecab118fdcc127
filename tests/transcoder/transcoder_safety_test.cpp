// SPDX-License-Identifier: GPL-3.0-or-later
// The transcoder's contract with the window: progress text, exit codes, and
// never losing data (temporary file, signals, same-file refusal, bad input).
#include "transcoder_harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace transcoder_test;

namespace {

QStringList ToAmrArgs(const QString &in, const QString &out) {
    return {"-y", "-i", in, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", out};
}

void WriteBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The progress caption as the window makes it from the last chunk it reads
// (1024-byte reads): the text between the first "size=" and the next
// "time=", letters A-Z lower-cased, trimmed of characters up to U+0020.
// Empty when the chunk holds no such pair.
QString WindowCaption(const QByteArray &output) {
    const qsizetype lastChunkStart = output.isEmpty() ? 0 : (output.size() - 1) / 1024 * 1024;
    const QString text = QString::fromUtf8(output.mid(lastChunkStart));
    const qsizetype a = text.indexOf(QStringLiteral("size="));
    if (a < 0)
        return {};
    const qsizetype b = text.indexOf(QStringLiteral("time="), a);
    if (b <= a)
        return {};
    QString caption = text.mid(a + 5, b - a - 5);
    for (QChar &c : caption)
        if (c >= u'A' && c <= u'Z')
            c = c.toLower();
    qsizetype from = 0, to = caption.size();
    while (from < to && caption[from].unicode() <= 0x20)
        ++from;
    while (to > from && caption[to - 1].unicode() <= 0x20)
        --to;
    return caption.mid(from, to - from);
}

class TranscoderSafety : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir();
        voiceWav = folder->path() + "/voice.wav";
        WriteWav(voiceWav, SynthesizeVoice(8000, 4.0), 8000, 1);
        voiceAmr = folder->path() + "/voice.amr";
        const ProcessResult r = RunTranscoder(ToAmrArgs(voiceWav, voiceAmr));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    static void TearDownTestSuite() { delete folder; }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }

    static QTemporaryDir *folder;
    static QString voiceWav;
    static QString voiceAmr;
    static QString PacedWav() { return PacedVoiceWav(folder->path()); }
    QTemporaryDir dir;
};
QTemporaryDir *TranscoderSafety::folder = nullptr;
QString TranscoderSafety::voiceWav;
QString TranscoderSafety::voiceAmr;

// The window judges a job at its first poll (once a second) that finds
// nothing waiting, so the transcoder prints no line in what it expects to
// be its last second (nor after the output is complete): a short job prints
// none at all, a long one prints status lines while it runs, the last of
// them, by its own time and speed, over a second before the end. A job held
// to the test pace lasts kPacedJobSeconds on any machine, so how many lines
// it prints follows from the transcoder's rule: one each 400 ms while more
// than 2.5 s look to be left.
TEST_F(TranscoderSafety, ProgressTextIsWhatTheWindowParses) {
    const ProcessResult quick = RunTranscoder({"-y", "-i", voiceAmr, Path("voice.mp3")});
    ASSERT_EQ(quick.exitCode, 0) << quick.err.toStdString();
    EXPECT_EQ(quick.err, "") << "a job of well under a second prints no progress";

    const ProcessResult r = RunPacedTranscoder(ToAmrArgs(PacedWav(), Path("long.amr")));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Status lines, each ended by "\r", and nothing after the last.
    ASSERT_FALSE(r.err.isEmpty()) << "progress while a long job runs";
    ASSERT_TRUE(r.err.endsWith('\r')) << r.err.right(200).toStdString();
    const QList<QByteArray> lines = r.err.chopped(1).split('\r');
    // A printer that wakes late on a loaded machine may miss a few; none
    // comes sooner or later than the rule allows.
    constexpr int kLines = static_cast<int>((kPacedJobSeconds - 2.5) / 0.4);
    EXPECT_GE(lines.size(), kLines - 4) << r.err.toStdString();
    EXPECT_LE(lines.size(), kLines + 1) << r.err.toStdString();
    // A line may come before anything is written (on a busy machine the
    // encoding thread may not have had its turn yet): nothing to time, no
    // bitrate and no speed yet.
    const QRegularExpression status(QStringLiteral(
        R"(^size=\s*(\d+)kB time=(\d\d):(\d\d):(\d\d)\.(\d\d) bitrate=(?:.*kbits/s|N/A) speed=\s*([0-9.e+]+)x$)"));
    double previous = -1;
    for (const QByteArray &line : lines) {
        const auto m = status.match(QString::fromUtf8(line));
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const double at = m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60 + m.captured(4).toInt() +
                          m.captured(5).toInt() / 100.0;
        EXPECT_GE(at, previous) << "time moves on";
        previous = at;
        // A tick that reads this line shows its size.
        EXPECT_EQ(WindowCaption(line + '\r'), m.captured(1) + "kb") << line.toStdString();
        const double speed = m.captured(6).toDouble();
        EXPECT_EQ(line.contains("bitrate=N/A"), at == 0.0) << line.toStdString();
        if (at == 0.0) {
            EXPECT_EQ(speed, 0.0) << line.toStdString();
            continue;
        }
        // The job keeps the pace: it never gets ahead of it.
        ASSERT_GT(speed, 0.0) << line.toStdString();
        EXPECT_LE(speed, kTestPace) << line.toStdString();
        // What is left of the job at the line's own speed.
        EXPECT_GT((kPacedAudioSeconds - at) / speed, 1.0) << "a line in the last second: " << line.toStdString();
    }
}

TEST_F(TranscoderSafety, WindowCaptionRules) {
    EXPECT_EQ(WindowCaption("size=     256kB time=00:00:01.00"), "256kb");
    EXPECT_EQ(WindowCaption("size=      42kB"), "");
    EXPECT_EQ(WindowCaption("time=00:00:01.00 size=  1kB"), "");
    // Only the last 1024-byte read counts: 2048 bytes give two full reads.
    QByteArray twoChunks = "size=  1kB time=" + QByteArray(1024 - 16, 'x');
    twoChunks += "size=  2kB time=" + QByteArray(1024 - 16, 'y');
    EXPECT_EQ(WindowCaption(twoChunks), "2kb");
}

// A run killed or interrupted in the middle leaves the old target as it was
// and no temporary file behind.
TEST_F(TranscoderSafety, InterruptedRunKeepsTheOldTarget) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const QString target = Path("old.amr");
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(voiceAmr, target));
        const QByteArray before = ReadAll(target);

        // At real time the job runs far longer than it takes to stop it.
        QProcess process;
        process.setProcessEnvironment(PacedEnvironment(kRealTimePace));
        process.setReadChannel(QProcess::StandardError);
        process.start(TranscoderPath(), ToAmrArgs(PacedWav(), target));
        ASSERT_TRUE(process.waitForStarted());
        // Wait for the first progress line: the output is being written.
        WaitForFirstProgress(process);
        ASSERT_EQ(process.state(), QProcess::Running) << "finished before it could be interrupted";
        ASSERT_FALSE(HiddenFiles(dir.path()).isEmpty()) << "no temporary file while converting";
        ::kill(static_cast<pid_t>(process.processId()), sig);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_NE(process.exitCode(), 0);
        EXPECT_EQ(ReadAll(target), before);
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty()) << HiddenFiles(dir.path()).join(' ').toStdString();
    }
}

TEST_F(TranscoderSafety, RefusesToWriteOverItsInput) {
    const QString input = Path("in.wav");
    ASSERT_TRUE(QFile::copy(voiceWav, input));
    const QByteArray before = ReadAll(input);
    ASSERT_TRUE(QFile::link(input, Path("link.wav")));
    ASSERT_EQ(::link(input.toUtf8().constData(), Path("hard.wav").toUtf8().constData()), 0);
    QDir().mkdir(Path("sub"));
    const QString outputs[] = {input, Path("sub/../in.wav"), Path("link.wav"), Path("hard.wav")};
    for (const QString &output : outputs) {
        SCOPED_TRACE(output.toStdString());
        const ProcessResult r = RunTranscoder({"-y", "-i", input, output});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("same file")) << r.err.toStdString();
        EXPECT_EQ(ReadAll(input), before);
    }
    EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());
}

TEST_F(TranscoderSafety, OverwritesOnlyWithY) {
    const QString target = Path("taken.mp3");
    WriteBytes(target, "precious");
    ProcessResult r = RunTranscoder({"-i", voiceAmr, target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("already exists")) << r.err.toStdString();
    EXPECT_EQ(ReadAll(target), QByteArray("precious"));

    r = RunTranscoder({"-y", "-i", voiceAmr, target});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Probe(target).codecName, "mp3");
}

TEST_F(TranscoderSafety, BadCommandLinesAreOneLineErrors) {
    const QString out = Path("out.mp3");
    const struct {
        QStringList args;
        const char *says;
    } cases[] = {
        {{"-y", "-i", voiceAmr, "-vn", out}, "unknown option '-vn'"},
        {{"-y", "-i"}, "missing value"},
        {{"-y", "-i", voiceAmr, "-ab"}, "missing value"},
        {{"-y", "-i", voiceAmr}, "no output"},
        {{"-y", out}, "no input"},
        {{"-y", "-i", voiceAmr, "-ab", "fast", out}, "invalid bitrate"},
        {{"-y", "-i", voiceAmr, "-ac", "0", out}, "invalid channel count"},
        {{"-y", "-i", voiceAmr, out, "-ac", "1"}, "must come last"},
        {{"-y", "-i", voiceAmr, "-f", "amr", "-acodec", "pcm_s16le", Path("x.amr")}, "AMR-NB only"},
        {{"-y", "-i", voiceAmr, "-ar", "16000", Path("x.amr")}, "8000 Hz only"},
        {{"-y", "-i", voiceAmr, "-acodec", "amr_nb", out}, "only be written as AMR"},
        {{"-y", "-i", voiceAmr, "-f", "nosuchformat", out}, "unknown output format"},
        {{"-y", "-i", voiceAmr, Path("x.unknownext")}, "cannot choose an output format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessResult r = RunTranscoder(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_EQ(r.err.trimmed().count('\n'), 0) << r.err.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// Inputs that hold no usable audio: a clear error, exit code 1, no output
// and no temporary file; never a crash or a hang.
TEST_F(TranscoderSafety, BadInputsFailCleanly) {
    const QByteArray amr = ReadAll(voiceAmr);
    QByteArray random(qsizetype{64} * 1024, '\0');
    uint32_t seed = 7;
    for (char &c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    const QByteArray wav = ReadAll(voiceWav);
    QByteArray wavHeaderOnly = wav.left(44);

    struct Case {
        QString name;
        QByteArray content; // written unless special
        const char *special = nullptr;
    };
    const Case cases[] = {
        {"missing.amr", {}, "missing"},
        {"folder.amr", {}, "directory"},
        {"fifo.amr", {}, "fifo"},
        {"unreadable.amr", amr, "unreadable"},
        {"empty.amr", QByteArray()},
        {"random.amr", random},
        {"random.mp3", random},
        {"text.wav", QByteArray("RIFF? no, just a letter to a friend.\n")},
        {"header-only.wav", wavHeaderOnly},
        {"magic-only.amr", QByteArray("#!AMR\n")},
        {"cut-header.wav", wav.left(20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString input = Path(c.name);
        const QString special = c.special ? QString::fromLatin1(c.special) : QString();
        if (special == "directory") {
            ASSERT_TRUE(QDir().mkdir(input));
        } else if (special == "fifo") {
            ASSERT_EQ(::mkfifo(input.toUtf8().constData(), 0600), 0);
        } else if (special != "missing") {
            WriteBytes(input, c.content);
            if (special == "unreadable") {
                if (::geteuid() == 0)
                    continue; // root reads every file
                ::chmod(input.toUtf8().constData(), 0);
            }
        }
        const QString out = Path("result.mp3");
        const ProcessResult r = RunTranscoder({"-y", "-i", input, out}, 30000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());
    }
}

// Damage inside an otherwise good file: the damaged frames are left out and
// the rest converts completely.
TEST_F(TranscoderSafety, DamagedFramesAreLeftOut) {
    const QByteArray amr = ReadAll(voiceAmr); // 200 frames of 21 bytes
    QByteArray garbledPayload = amr;
    for (qsizetype pos = 6 + 21 * 50; pos < 6 + 21 * 60; ++pos)
        if ((pos - 6) % 21 != 0)
            garbledPayload[pos] = static_cast<char>(garbledPayload[pos] ^ 0x5a);
    QByteArray badHeaders = amr;
    for (int frame = 80; frame < 85; ++frame)
        badHeaders[6 + 21 * frame] = static_cast<char>(0x4c); // reserved frame type 9
    QByteArray zeroRun = amr;
    for (qsizetype pos = 1000; pos < 1400; ++pos)
        zeroRun[pos] = 0;
    const QByteArray cutMidFrame = amr.left(6 + 21 * 120 + 7);

    const struct {
        const char *name;
        QByteArray content;
        double minSeconds;
        double maxSeconds;
    } cases[] = {
        {"garbled-payload.amr", garbledPayload, 3.9, 4.05},
        // The bad header bytes are left out; the payloads behind them read as
        // further frames, a NO_DATA header among them 20 ms like any other.
        {"bad-headers.amr", badHeaders, 3.0, 4.2},
        // Zero bytes read as short 4.75 kbit/s frames: more frames than the bytes replaced.
        {"zero-run.amr", zeroRun, 2.5, 4.5},
        {"cut-mid-frame.amr", cutMidFrame, 2.35, 2.45},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = Path(c.name);
        WriteBytes(input, c.content);
        const QString out = Path(QString::fromLatin1(c.name) + ".wav");
        const ProcessResult r = RunTranscoder({"-y", "-i", input, out}, 30000);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const std::vector<int16_t> decoded = DecodeWithFfmpeg(out, 8000);
        const double seconds = static_cast<double>(decoded.size()) / 8000.0;
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);
    }
}

} // namespace
