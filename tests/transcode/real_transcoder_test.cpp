// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion to AMR and one decode for playback with the real
// transcoder, through the window as the commands run them.
#include "job_fixture.h"
#include "support/transcoder_pace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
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

    // Waits for the child to end: the first tick after it judges the job,
    // for nothing of the child's is left waiting.
    void VerdictAtTheFirstTickAfterTheExit() {
        ASSERT_TRUE(WaitUntil([&] { return HasEnded(Pid()); }, 60000));
        Tick();
        EXPECT_FALSE(form->Timer->isActive()) << "a tick after the exit found output waiting";
    }
};

} // namespace

TEST_F(RealTranscoderJob, ConvertToAmrThenDecodeForPlayback) {
    const QString wav = dir.WriteFile(QStringLiteral("tone.wav"), ToneWav(4000));
    const QString amr = Output(QStringLiteral("tone.amr"));
    Launch(JobKind::ToAmr, wav, amr);
    ExpectRunning();
    VerdictAtTheFirstTickAfterTheExit();
    ExpectNoJob();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join(u'|').toStdString();
    EXPECT_TRUE(ReadAll(amr).startsWith("#!AMR\n"));
    const int row = form->ListView->IndexOfPath(amr);
    ASSERT_GE(row, 0);
    EXPECT_EQ(form->ListView->ItemIndex(), row);

    const QString mp3 = Output(QStringLiteral("tone.mp3"));
    Launch(JobKind::Playback, amr, mp3, row);
    VerdictAtTheFirstTickAfterTheExit();
    ExpectNoJob();
    EXPECT_FALSE(dialogs.Texts().contains(QStringLiteral("Can't decode file.")));
    EXPECT_EQ(FileListView::Detail(form->ListView->Item(row), FileListView::DecodedFileDetail), mp3);
    EXPECT_GT(QFile(mp3).size(), 0);
}

// A job held to the test pace (kPacedJobSeconds long on any machine), ticked
// once a second as the window's timer does: its progress shows while it runs,
// and the first tick after its exit gives the verdict (the transcoder prints
// nothing in its last 2.5 s).
TEST_F(RealTranscoderJob, LongJobShowsProgressAndEndsAtTheFirstTickAfterItsExit) {
    const QString wav = dir.WriteFile(QStringLiteral("long.wav"), ToneWav(int(8000 * kPacedAudioSeconds)));
    const QString amr = Output(QStringLiteral("long.amr"));
    const ScopedTestPace pace;
    Launch(JobKind::ToAmr, wav, amr);
    const pid_t child = Pid();
    int ticksShowingProgress = 0;
    int ticksAfterExit = 0;
    QElapsedTimer clock;
    clock.start();
    for (int tick = 1; form->Timer->isActive() && tick <= 120; ++tick) {
        // The ticks keep the timer's pace, whatever a tick itself takes.
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, qint64{tick} * 1000 - clock.elapsed())));
        const bool exitedBefore = HasEnded(child);
        Tick();
        if (exitedBefore || HasEnded(child))
            ++ticksAfterExit;
        else if (QRegularExpression(QStringLiteral("^Decode audio \\d+kb$")).match(Caption()).hasMatch())
            ++ticksShowingProgress;
    }
    EXPECT_FALSE(form->Timer->isActive()) << "no verdict";
    // The first line comes 0.4 s into the job, and the job ends half-way
    // between two ticks: each tick while it runs shows progress, but for a
    // first one or two that a loaded machine's slow start may leave without.
    const int ticksWhileRunning = static_cast<int>(kPacedJobSeconds);
    EXPECT_GE(ticksShowingProgress, ticksWhileRunning - 2) << "progress shown while the job ran";
    EXPECT_EQ(ticksAfterExit, 1) << "ticks from the child's exit to the verdict";
    ExpectNoJob();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join(u'|').toStdString();
    EXPECT_TRUE(ReadAll(amr).startsWith("#!AMR\n"));
}
