// SPDX-License-Identifier: GPL-3.0-or-later
// What a hostile file can make the transcoder do: a write past the file-size
// limit fails the job with its reason, leaving the old target and no partial
// file.
#include "transcoder_harness.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace transcoder_test;

namespace {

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
