// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real main window whose program directory holds the stand-in transcoder,
// with helpers to launch jobs as the callers do and to drive the ticks.

#include "app/amr_form.h"
#include "standin.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

enum class JobKind { Playback, FromAmr, ToAmr };

class TranscoderJob : public ::testing::Test {
protected:
    TempProgramDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TAMRForm> form;

    void SetUp() override;
    void TearDown() override { form.reset(); }

    // Writes a stand-in script as a new job's input file and answers its path.
    QString Input(const QStringList &script);
    QString Output(const QString &name = QStringLiteral("out.mp3")) const { return dir.Path() + name; }

    // Sets the job fields as the callers do and launches the job.
    void Launch(JobKind kind, const QString &input, const QString &output, int decodeIndex = -1);

    pid_t Pid() const { return pid_t(form->FProcessInfo.dwProcessId); }
    bool WaitForWaiting(uint32_t bytes) const;
    bool WaitForChildEnd() const;
    void Tick();
    // Ticks a job whose child ends by itself until a tick has judged it.
    void RunToVerdict();

    QString Caption() const;
    void ExpectRunning() const;
    void ExpectNoJob() const;

private:
    int inputs = 0;
};
