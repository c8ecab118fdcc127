// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion to AMR and one decode for playback with the real
// transcoder, through the window as the commands run them.
#include "job_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>
#include <cmath>

namespace {

// A short 8 kHz mono 16-bit WAV tone.
QByteArray ToneWav(int samples) {
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const auto value = qint16(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
        pcm.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    }
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    return "RIFF" + le32(36 + quint32(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
           le32(16000) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

class RealTranscoderJob : public TranscoderJob {
protected:
    void SetUp() override {
        TranscoderJob::SetUp();
        for (const char *name : {"Sibrelo.dll", "avcodec.dll", "avformat.dll", "avutil.dll"})
            QFile::remove(dir.Path() + QLatin1String(name));
        dir.LinkRealTranscoder();
        ASSERT_TRUE(form->DecoderFilesExist());
    }

    // Waits for the child to end, then shows its last progress and judges it.
    void ProgressThenVerdict() {
        ASSERT_TRUE(WaitUntil([&] { return HasEnded(Pid()); }, 60000));
        Tick();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Decode audio \\d+kb$")).match(Caption()).hasMatch())
            << Caption().toStdString();
        RunToVerdict();
    }
};

} // namespace

TEST_F(RealTranscoderJob, ConvertToAmrThenDecodeForPlayback) {
    const QString wav = dir.WriteFile(QStringLiteral("tone.wav"), ToneWav(4000));
    const QString amr = Output(QStringLiteral("tone.amr"));
    Launch(JobKind::ToAmr, wav, amr);
    ExpectRunning();
    ProgressThenVerdict();
    ExpectNoJob();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join(u'|').toStdString();
    EXPECT_TRUE(ReadAll(amr).startsWith("#!AMR\n"));
    const int row = form->ListView->IndexOfPath(amr);
    ASSERT_GE(row, 0);
    EXPECT_EQ(form->ListView->ItemIndex(), row);

    const QString mp3 = Output(QStringLiteral("tone.mp3"));
    Launch(JobKind::Playback, amr, mp3, row);
    ProgressThenVerdict();
    ExpectNoJob();
    EXPECT_FALSE(dialogs.Texts().contains(QStringLiteral("Can't decode file.")));
    EXPECT_EQ(FileListView::Detail(form->ListView->Item(row), FileListView::DecodedFileDetail), mp3);
    EXPECT_GT(QFile(mp3).size(), 0);
}
