// SPDX-License-Identifier: GPL-3.0-or-later
#include "job_fixture.h"

#include "transcode/transcoder_command.h"

#include <QLabel>
#include <QTimer>
#include <QToolBar>

void TranscoderJob::SetUp() {
    dir.InstallTranscoder(StandinProgram());
    form = std::make_unique<TAMRForm>();
    // Each test starts with no messages, even if building the window showed some.
    dialogs.messages.clear();
}

QString TranscoderJob::Input(const QStringList &script) {
    // The counter gives job1.amr, job2.amr and so on, so a later job in the same test doesn't
    // overwrite an earlier script or share its ".terminated" file.
    QString path = dir.Path() + QStringLiteral("job%1.amr").arg(++inputs);
    WriteScript(path, script);
    return path;
}

void TranscoderJob::Launch(JobKind kind, const QString &input, const QString &output, int decodeIndex) {
    // Playback and FromAmr run the same command and differ only in these fields. decodeIndex
    // counts for Playback alone: FromAmr with 3 still sets -1.
    form->SetJobFields(output, kind == JobKind::Playback ? decodeIndex : -1, kind == JobKind::FromAmr,
                       kind == JobKind::ToAmr);
    form->StartDecoder(kind == JobKind::ToAmr ? ToAmrCommand(form->FAppDir, input, output)
                                              : PlainDecodeCommand(form->FAppDir, input, output));
}

bool TranscoderJob::WaitForWaiting(uint32_t bytes) const {
    // Only looks at the pipe and runs no tick, so the output is still there for the test's next
    // Tick().
    return WaitUntil([&] { return platform::BytesWaiting(form->FReadPipe) >= bytes; });
}

bool TranscoderJob::WaitForChildEnd() const {
    const pid_t pid = Pid();
    // A process id of 0 means no child was started, so this fails at once instead of waiting.
    return pid != 0 && WaitUntil([pid] { return HasEnded(pid); });
}

void TranscoderJob::RunToVerdict() {
    ASSERT_TRUE(WaitForChildEnd());
    // Output left by the ended child takes one tick to show, and the next tick judges the job; the
    // third is spare. A stopped timer marks the verdict.
    for (int tick = 0; tick < 3 && form->Timer->isActive(); ++tick)
        Tick();
    ASSERT_FALSE(form->Timer->isActive()) << "the job did not end";
}

QString TranscoderJob::Caption() const { return form->LogPanel->text(); }

void TranscoderJob::ExpectRunning() const {
    EXPECT_FALSE(form->LogPanel->isHidden());
    EXPECT_FALSE(form->ToolBar->isEnabled());
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_NE(form->FProcessInfo.hProcess, 0u);
    EXPECT_FALSE(form->FInTimer);
}

void TranscoderJob::ExpectNoJob() const {
    EXPECT_TRUE(form->LogPanel->isHidden());
    EXPECT_TRUE(form->ToolBar->isEnabled());
    EXPECT_TRUE(form->ListView->isEnabled());
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_TRUE(form->FOutFile.isEmpty());
    EXPECT_EQ(form->FDecodeIndex, -1);
    EXPECT_FALSE(form->FConvertFromAMR);
    EXPECT_FALSE(form->FConvertToAMR);
    EXPECT_FALSE(form->FInTimer);
    // The finished job's pipes and child are released.
    EXPECT_EQ(form->FProcessInfo.hProcess, 0u);
    EXPECT_EQ(form->FReadPipe, 0u);
    EXPECT_EQ(form->FWritePipe, 0u);
    EXPECT_EQ(form->FInputRead, 0u);
    EXPECT_EQ(form->FInputWrite, 0u);
}

// Calls the handler directly, so tests needn't wait out the timer's 1000 ms interval.
void TranscoderJob::Tick() { form->TimerTimer(form->Timer); }
