// SPDX-License-Identifier: GPL-3.0-or-later
// The first play of a real AMR file: the built transcoder decodes it and the
// decoded sound reaches the output device (SDL's disk driver).
#include "audio_fixtures.h"

#include "app/amr_form.h"
#include "platform/audio_test_hooks.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr double kRate = 44100.0;

} // namespace

TEST(RealDecode, FirstPlayOfAnAmrFileDecodesAndPlaysIt) {
    QTemporaryDir tmp, files;
    const QByteArray oldTmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString amr = files.path() + QStringLiteral("/voice.amr");
    ASSERT_TRUE(MakeSineAmr(amr, 440, 2.0));

    DiskAudioDevice device(files.path() + QStringLiteral("/out.raw"));
    ASSERT_TRUE(device.opened());
    {
        TempProgramDir programDir;
        programDir.LinkRealTranscoder();
        ScriptedDialogs dialogs;
        TAMRForm form;
        AMRForm = &form;
        form.AddFile(amr, true);
        form.PlayToolButtonClick(nullptr);
        EXPECT_FALSE(form.LogPanel->isHidden()) << "busy while the transcoder decodes";
        ASSERT_TRUE(WaitFor([&] { return PlayStream != 0; }));
        const QString copy = FileListView::Detail(form.ListView->Item(0), FileListView::DecodedFileDetail);
        EXPECT_EQ(copy, tmp.path() + QStringLiteral("/sibrelo-%1/voice.mp3").arg(geteuid()));
        EXPECT_EQ(form.FPlayFile, QFile::encodeName(copy));
        const HSTREAM stream = PlayStream;
        ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == audio_test::ChannelState::Stopped; }));
        // The device writes out the end of the sound: 0.1 s of output after it.
        ASSERT_TRUE(device.WaitForFrames(qint64(0.1 * kRate)));
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join(u'\n').toStdString();
        AMRForm = nullptr;
    }
    const std::vector<float> played = DropSilentFrames(device.Finish());
    qputenv("TMPDIR", oldTmpdir);

    // Two seconds of the tone in both channels.
    const std::size_t frames = played.size() / 2;
    EXPECT_NEAR(double(frames), 2 * kRate, 0.05 * kRate);
    std::vector<float> left, right;
    for (size_t i = 0; i + 1 < played.size(); i += 2) {
        left.push_back(played[i]);
        right.push_back(played[i + 1]);
    }
    EXPECT_EQ(left, right);
    ASSERT_GT(left.size(), size_t(1.5 * kRate));
    const std::vector<float> middle(left.begin() + long(0.5 * kRate), left.begin() + long(1.5 * kRate));
    // The speech codec keeps a pure tone only roughly: well above noise, far from clean.
    EXPECT_GT(ToneToResidualDb(kRate, middle, 440), 10.0);
    EXPECT_LT(ToneToResidualDb(kRate, middle, 1000), 0.0);
}
