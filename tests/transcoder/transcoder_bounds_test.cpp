// SPDX-License-Identifier: GPL-3.0-or-later
// What a hostile file can make the transcoder do: a header that claims
// gigabytes allocates none of them, and a write past the file-size limit
// fails the job with its reason, leaving the old target and no partial file.
#include "transcoder_harness.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

using namespace transcoder_test;

namespace {

QStringList ToAmrArgs(const QString &in, const QString &out) {
    return {"-y", "-i", in, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", out};
}

void AppendLe32(QByteArray &bytes, uint32_t value) {
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// A RIFF/WAVE file of 68 bytes: a fmt chunk (8 kHz mono 16-bit), a data
// chunk of two samples, and a LIST chunk whose INFO sub-chunk (INAM) claims
// 0x7F000000 bytes; the LIST chunk claims room for it. FFmpeg's WAV reader
// allocates and zeroes a sub-chunk's claimed size before reading it.
QByteArray HostileWav() {
    constexpr uint32_t kClaimed = 0x7F000000;
    QByteArray body("WAVE");
    body.append("fmt ");
    AppendLe32(body, 16);
    body.append("\x01\x00\x01\x00", 4); // PCM, one channel
    AppendLe32(body, 8000);
    AppendLe32(body, 16000);
    body.append("\x02\x00\x10\x00", 4); // 2-byte frames, 16 bits
    body.append("data");
    AppendLe32(body, 4);
    body.append(4, '\0');
    body.append("LIST");
    AppendLe32(body, 4 + 8 + kClaimed);
    body.append("INFO");
    body.append("INAM");
    AppendLe32(body, kClaimed);
    QByteArray file("RIFF");
    AppendLe32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

void WriteBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class TranscoderBounds : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The conversion of the hostile WAV file to AMR, and the window's Play
// command line on the same bytes named .amr: each ends, done or with a
// one-line reason, and its peak resident memory stays far below the 2 GB the
// header asks for. The address space is held to 3 GiB, above that claim, so
// only the cap on FFmpeg's single allocations can keep it out; AddressSanitizer
// reserves terabytes of address space, so there the address space is left
// alone and the resident memory alone tells.
TEST_F(TranscoderBounds, AHeaderClaimingGigabytesAllocatesNone) {
    const QByteArray hostile = HostileWav();
    ASSERT_EQ(hostile.size(), 68);
#ifdef __SANITIZE_ADDRESS__
    const rlim_t addressSpace = 0;
#else
    const rlim_t addressSpace = rlim_t{3} << 30;
#endif
    const struct {
        const char *name;
        QString input;
        QStringList args;
    } cases[] = {
        {"conversion to AMR", Path("hostile.wav"), ToAmrArgs(Path("hostile.wav"), Path("out.amr"))},
        {"play of a file named .amr", Path("hostile.amr"), {"-y", "-i", Path("hostile.amr"), Path("play.wav")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(c.input, hostile);
        const CappedRun run = RunTranscoderCapped(c.args, addressSpace);
        EXPECT_EQ(run.signal, 0);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
        if (run.exitCode == 1) {
            const QByteArray reason = run.err.trimmed();
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_FALSE(reason.contains('\n')) << reason.toStdString();
        }
        // The job itself peaks near 35 MB resident; the claim alone is 2 GB.
        EXPECT_LT(run.peakRssKb, 512 * 1024) << run.err.toStdString();
    }
}

TEST_F(TranscoderBounds, TheFileSizeLimitIsInForce) {
    const ProcessResult report = RunTranscoder({"-confinement"});
    ASSERT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_TRUE(report.out.contains(" file_size=4096MiB ")) << report.out.toStdString();
}

// A job whose output grows past a lowered file-size limit: the write fails
// with EFBIG rather than SIGXFSZ ending the process, the job fails with that
// reason, its partial file is removed and the old target stays.
TEST_F(TranscoderBounds, AWritePastTheFileSizeLimitFailsTheJob) {
    const QString input = Path("long.wav");
    // A minute at 8 kHz: 938 KiB of WAV, 60 KiB of AMR.
    WriteWav(input, SynthesizeVoice(8000, 60), 8000, 1);
    const struct {
        const char *target;
        QStringList options;
        rlim_t limit;
    } cases[] = {
        {"old.wav", {}, rlim_t{256} << 10},
        {"old.mp3", {}, rlim_t{16} << 10},
        {"old.amr", {"-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb"}, rlim_t{16} << 10},
    };
    const QByteArray before("the old target");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const QString target = Path(c.target);
        WriteBytes(target, before);
        const CappedRun run =
            RunTranscoderCapped(QStringList{"-y", "-i", input} + c.options + QStringList{target}, 0, c.limit);
        EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.trimmed().endsWith("File too large")) << run.err.right(300).toStdString();
        EXPECT_EQ(ReadAll(target), before);
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty()) << HiddenFiles(dir.path()).join(' ').toStdString();
    }
}

} // namespace
